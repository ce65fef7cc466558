// Statistics of a program: the texts built from the summary lists, each run
// on Firebird against a plain GROUP BY of the same rows, and the summary
// level of the master grid ("汇总" beside "明细") with its bands and
// remark text.

#include "fixture.h"

#include "dataform/stat_sql.h"

#include "platform/grid/grid_control.h"
#include "shell/menu.h"
#include "platform/sys/text_util.h"

#include <map>

namespace {

using dftest::DataFormTest;

// The number in temp_9 has to match the S("9") handed to stat_prepare, because the built texts
// select from temp_ plus that number.
const QString prefix = S(" with temp_9 as (select * from STAT_ROWS)");

// One expected translation: the lists go in, and the two texts that should come out follow. The
// cross values are given by hand in rows, so these cases need no database.
struct SqlCase {
    const char* what;
    // Filled by position: group fields, items, order, cross field, cross order, fields that get a
    // column of their own, the grouping of a first stage, and the total field. An empty entry
    // switches that part off.
    Tstat_lists lists;
    // Empty when the cross field is no size. Otherwise the cross text selects a third column, the
    // size code, which ends up in the alias.
    const char* size_field;
    std::vector<Tstat_cross_row> rows;
    // Looked at only when lists.cross is filled, so the uncrossed cases leave it empty.
    const char* cross_sql;
    const char* sql;
};

// Z translated the way a size table with "36" = "S" would.
QString size_s(const QString& v)
{
    // Only "36" changes, so an alias of "S_qty" shows that the translation ran, while "37_qty"
    // shows a code passing through as it is.
    return v == QLatin1String("36") ? S("S") : v;
}

// Runs the same two steps for the text cases and for the item kinds. Pass kinds to learn which
// aggregate was reported for each field; without it the reports are dropped.
Tstat_query build(const SqlCase& c, std::map<QString, QString>* kinds = nullptr)
{
    const Tstat_plan plan = stat_prepare(c.lists, S("9"), S(c.size_field));
    return stat_query(prefix, plan, c.rows,
                      [&](const QString& f, const QString& t) {
                          // The first kind reported for a field is kept, so a later report for the
                          // same field can't overwrite it.
                          if (kinds && !kinds->count(f))
                              (*kinds)[f] = t;
                      },
                      size_s);
}

} // namespace

TEST(StatSql, TextsFromTheLists)
{
    // The apostrophe may stay in an alias, but a double quote would end the quoted name early. The
    // third colour therefore becomes "1_qty": the counter moves only when a name is replaced, not
    // with each column.
    const std::vector<Tstat_cross_row> colours = {{S("红"), {}}, {S("O'Neil"), {}}, {S("say \"hi\""), {}}};
    // The same item turns into different SQL by context. cnt(rec_id) is sum(1) in an uncrossed
    // text but count(case ... then rec_id ...) under a cross value. An ordered item is named by
    // its quoted alias when uncrossed, and by its column place ("order by 2") when it is a total
    // beside cross columns.
    const std::vector<SqlCase> cases = {
        {"plain: sums and a count of ones, ordered by a group and an item",
         {S("cust_no;item_no"), S("sum(qty);sum(amount);cnt(rec_id)"), S("CUST_NO asc;qty desc"), {}, {}, {}, {}, {}},
         "", {}, "",
         " select cust_no,item_no,sum(qty) \"qty\",sum(amount) \"amount\",sum(1) \"rec_id\" from temp_9"
         " group by temp_9.cust_no,temp_9.item_no order by temp_9.CUST_NO asc,\"qty\" desc"},
        {"cal keeps its expression with = restored, aliased by its position",
         {S("cust_no"), S("sum(qty);cal(case when sum(qty)&0 then 0 else sum(amount)/sum(qty) end)"), {}, {}, {}, {},
          {}, {}},
         "", {}, "",
         " select cust_no,sum(qty) \"qty\",case when sum(qty)=0 then 0 else sum(amount)/sum(qty) end cal2"
         " from temp_9 group by temp_9.cust_no"},
        {"cross without Z or order: values bound, quotes kept out of the text",
         {S("cust_no"), S("sum(qty)"), {}, S("color"), {}, {}, {}, {}}, "", colours,
         " select 0,color from temp_9 group by temp_9.color order by temp_9.color",
         " select cust_no,sum(case when COALESCE(color,'')=:RV_STAT1 then qty else null end ) \"红_qty\","
         "sum(case when COALESCE(color,'')=:RV_STAT2 then qty else null end ) \"O'Neil_qty\","
         "sum(case when COALESCE(color,'')=:RV_STAT3 then qty else null end ) \"1_qty\""
         " from temp_9 group by temp_9.cust_no"},
        {"cross order without Z",
         {S("cust_no"), S("sum(qty)"), {}, S("color"), S("color_ord"), {}, {}, {}}, "", {{S("a"), {}}},
         " select color_ord,color from temp_9 group by temp_9.color_ord,temp_9.color order by temp_9.color_ord",
         " select cust_no,sum(case when COALESCE(color,'')=:RV_STAT1 then qty else null end ) \"a_qty\""
         " from temp_9 group by temp_9.cust_no"},
        {"Z without cross order: the size text in the alias",
         {S("cust_no"), S("sum(qty)"), {}, S("size_no"), {}, {}, {}, {}}, "size_no", {{S("36"), S("36")}},
         " select 0,size_no,min(COALESCE(size_no,'')) size_no from temp_9 group by temp_9.size_no"
         " order by temp_9.size_no",
         " select cust_no,sum(case when COALESCE(size_no,'')=:RV_STAT1 then qty else null end ) \"S_qty\""
         " from temp_9 group by temp_9.cust_no"},
        {"Z with cross order",
         {S("cust_no"), S("sum(qty)"), {}, S("size_no"), S("size_ord"), {}, {}, {}}, "size_no", {{S("37"), S("37")}},
         " select size_ord,size_no,min(COALESCE(size_no,'')) size_no from temp_9 group by temp_9.size_ord,"
         "temp_9.size_no order by temp_9.size_ord",
         " select cust_no,sum(case when COALESCE(size_no,'')=:RV_STAT1 then qty else null end ) \"37_qty\""
         " from temp_9 group by temp_9.cust_no"},
        {"a total in its own column, ordered by its place",
         {S("cust_no"), S("sum(qty);cnt(rec_id)"), S("qty desc"), S("color"), {}, {}, {}, S("qty")}, "",
         {{S("红"), {}}},
         " select 0,color from temp_9 group by temp_9.color order by temp_9.color",
         " select cust_no,sum(qty) qty,sum(case when COALESCE(color,'')=:RV_STAT1 then qty else null end ) \"红_qty\","
         "count(case when COALESCE(color,'')=:RV_STAT1 then rec_id else null end ) \"红_rec_id\""
         " from temp_9 group by temp_9.cust_no order by 2 desc"},
        {"@remark: a text column of its own before the cross columns",
         {S("cust_no"), S("sum(qty);sum(@remark)"), {}, S("color"), {}, S("@remark"), {}, {}}, "", {{S("红"), {}}},
         " select 0,color from temp_9 group by temp_9.color order by temp_9.color",
         " select cust_no,cast(null as varchar(8000)) remark_9,"
         "sum(case when COALESCE(color,'')=:RV_STAT1 then qty else null end ) \"红_qty\" from temp_9"
         " group by temp_9.cust_no"},
        {"two stages: distinct rows first, the side field summed once per row",
         {S("cust_no"), S("sum(qty);sum(amount)"), {}, S("color"), {}, S("qty"), S("doc_no;cust_no"), {}}, "",
         {{S("红"), {}}},
         " select 0,color from temp_9 group by temp_9.color order by temp_9.color",
         " select cust_no,sum(qty) qty,sum(\"红_amount\") \"红_amount\" from (select doc_no,cust_no,qty,"
         "sum(case when COALESCE(color,'')=:RV_STAT1 then amount else null end ) \"红_amount\" from temp_9"
         " group by temp_9.doc_no,temp_9.cust_no,temp_9.qty) A group by A.cust_no"},
        {"long and Chinese aliases take the counter, counted within the build",
         {S("cust_no"), S("sum(qty)"), {}, S("color"), {}, {}, {}, {}}, "",
         {{S("a very long colour name over"), {}}, {S("非常长的中文颜色名称"), {}}, {S("短"), {}}},
         " select 0,color from temp_9 group by temp_9.color order by temp_9.color",
         " select cust_no,sum(case when COALESCE(color,'')=:RV_STAT1 then qty else null end ) \"1_qty\","
         "sum(case when COALESCE(color,'')=:RV_STAT2 then qty else null end ) \"2_qty\","
         "sum(case when COALESCE(color,'')=:RV_STAT3 then qty else null end ) \"短_qty\""
         " from temp_9 group by temp_9.cust_no"},
    };
    // Each case is compared as a whole string, so a change of spacing in the builder fails here as
    // well as a change of meaning.
    for (const SqlCase& c : cases) {
        const Tstat_plan plan = stat_prepare(c.lists, S("9"), S(c.size_field));
        // Uncrossed lists have no cross values to look up, hence no cross text to compare.
        if (!c.lists.cross.isEmpty()) {
            EXPECT_EQ(stat_cross_sql(prefix, plan), prefix + S(c.cross_sql)) << c.what;
        }
        const Tstat_query q = build(c);
        EXPECT_EQ(q.sql, prefix + S(c.sql)) << c.what;
        // No data text in the statement: every value is bound.
        for (size_t k = 0; k < c.rows.size(); ++k) {
            // Stops before the index below could run past the binds if the builder returned too
            // few.
            ASSERT_LT(k, q.binds.size()) << c.what;
            // Parameter names count from 1 while the binds are indexed from 0, so k = 0 pairs with
            // the name for 1, which the texts spell RV_STAT1.
            EXPECT_EQ(q.binds[k].first, stat_param_name(int(k) + 1));
            // The raw value is bound, not its translation: in the size case "36" goes to the
            // parameter although the alias reads "S_qty".
            EXPECT_EQ(q.binds[k].second, c.rows[k].value);
        }
    }
}

TEST(StatSql, ItemKindsAndLeadingColumns)
{
    std::map<QString, QString> kinds;
    // Three items of three sorts: qty is also the total, rec_id is counted, and @remark is no real
    // field. Only the lists and the rows matter here, so the expected texts stay empty.
    SqlCase c{"", {S("cust_no"), S("sum(qty);cnt(rec_id);sum(@remark)"), {}, S("color"), {}, S("@remark"), {},
                   S("qty")},
              "", {{S("a"), {}}, {S("b"), {}}}, "", ""};
    const Tstat_query q = build(c, &kinds);
    // Leading columns are listed in select order: the group field, the remark, then the total. The
    // database tests below add the size of this list to find the first cross column.
    EXPECT_EQ(q.leading, (QStringList{S("cust_no"), S("remark_9"), S("qty")}));
    // Counts the items repeated under each cross value. @remark has its own column and is left
    // out, while qty still counts although it also has a total.
    EXPECT_EQ(q.item_count, 2);
    // The kind is spelled as the SQL aggregate, so the list's "cnt" is reported as "count".
    EXPECT_EQ(kinds[S("qty")], S("sum"));
    EXPECT_EQ(kinds[S("rec_id")], S("count"));
    // The remark is never reported as an item, so nothing downstream would try to look up a field
    // of that name.
    EXPECT_EQ(kinds.count(S("@remark")), 0u);
}

// The group text over a hand-made dataset and a banded view.
TEST(StatGroupText, GroupsWithValuesOnly)
{
    rv::ClientDataset ds;
    // Field order carries the meaning: two leading fields, then the items in pairs per group. The
    // last group has only C_QTY, which tests a group cut short by the end of the fields.
    ds.addFieldDef(S("CUST_NO"), rv::FieldType::String, 10);
    ds.addFieldDef(S("REMARK_9"), rv::FieldType::String, 200);
    for (const char* f : {"A_QTY", "A_AMT", "B_QTY", "B_AMT", "C_QTY"})
        ds.addFieldDef(S(f), rv::FieldType::Integer);
    ds.createDataSet();
    // A null QVariant leaves its field unset, so null and 0 can be told apart in the data. The
    // values go in the order of names, and at most five may be passed.
    auto row = [&](const char* cust, std::vector<QVariant> v) {
        ds.append();
        ds.fieldByName(S("CUST_NO"))->setAsString(S(cust));
        const char* names[] = {"A_QTY", "A_AMT", "B_QTY", "B_AMT", "C_QTY"};
        for (size_t i = 0; i < v.size(); ++i)
            if (!v[i].isNull())
                ds.fieldByName(S(names[i]))->setValue(v[i]);
        ds.post();
    };
    // Expected from these rows: C1 gives 红(1,0) and 白(5), with 蓝 dropped because both its values
    // are 0. C2 gives only 蓝(0,3), since 红 is null and 白 is 0. C3 holds nothing but zeros and
    // nulls and gets an empty text.
    row("C1", {1, 0, 0, 0, 5});
    row("C2", {QVariant(), QVariant(), 0, 3, 0});
    row("C3", {0, 0, QVariant(), QVariant(), QVariant()});
    rv::GridView view(rv::ViewKind::Banded);
    rv::DataSource src;
    src.setDataset(&ds);
    view.setDataSource(&src);
    // The unnamed band and "小计" take indexes 0 and 1, so the first group's band is at index 2.
    view.addBand(QString());
    view.addBand(S("小计"));
    for (const char* b : {"红", "蓝", "白"})
        view.addBand(S(b));
    // One column per field, in field order. The short view further down shows that the two must
    // agree.
    for (int i = 0; i < ds.fieldCount(); ++i)
        view.addColumn(ds.fields()[i]->fieldName());
    // Starts from the last of three records, so that finding record 1 after the call proves the
    // cursor was moved back to the start.
    ds.last();
    // The numbers fit the setup above: two leading fields, group bands starting at index 2, and
    // two items per group.
    TF_dbchild::fill_group_text(&ds, &view, ds.fieldByName(S("REMARK_9")), 2, 2, 2);
    EXPECT_EQ(ds.recNo(), 1);
    QStringList texts;
    for (ds.first(); !ds.eof(); ds.next())
        texts << ds.fieldByName(S("REMARK_9"))->asString();
    // A zero is still written inside a group that has another value, as in 红(1,0). Groups are
    // separated by a line break, with none after the last.
    EXPECT_EQ(texts, (QStringList{S("红(1,0)\r\n白(5)"), S("蓝(0,3)"), QString()}));

    // A view with fewer columns than the dataset's fields.
    rv::GridView short_view(rv::ViewKind::Banded);
    short_view.addBand(QString());
    // Four columns against the dataset's seven fields.
    for (int i = 0; i < 4; ++i)
        short_view.addColumn(ds.fields()[i]->fieldName());
    // ADD_FAILURE is reached only if the call returns normally, so a missing error fails the test
    // too.
    try {
        TF_dbchild::fill_group_text(&ds, &short_view, ds.fieldByName(S("REMARK_9")), 2, 1, 2);
        ADD_FAILURE() << "no error";
    } catch (const rv::DataError& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), S("数据表栏位与字段栏位不一致！"));
    }
}

// --- on Firebird ---------------------------------------------------------------

class StatOnDatabase : public DataFormTest {
protected:
    void make_rows()
    {
        // The table name is the one that prefix selects from. It is created by the test itself, so
        // make_rows has to run before any query built on prefix.
        erp_exec(S("CREATE TABLE STAT_ROWS (DOC_NO VARCHAR(20), CUST_NO VARCHAR(20), ITEM_NO VARCHAR(20),"
                   " COLOR VARCHAR(40), SIZE_NO VARCHAR(10), QTY NUMERIC(18,2), AMOUNT NUMERIC(18,2),"
                   " REC_ID INTEGER)"));
        // The rows bring what could upset a cross column: apostrophes (doubled for the SQL
        // literal), double quotes, a long name, a Chinese name and a null colour. C1 has 红 twice,
        // 1 and 2, so its crossed quantity must add up to 3.
        const char* rows[] = {
            "'D1','C1','P1','红','36',1,10,1",
            "'D1','C1','P1','红','37',2,20.5,2",
            "'D2','C1','P2','O''Neil','36',3,30,3",
            "'D3','C2','P1','say \"hi\"','38',4,40,4",
            "'D3','C2','P2','红','36',5,50,5",
            "'D4','C2','P2','a very long colour name over','37',6,60.25,6",
            "'D5','C3','P1','非常长的中文颜色名称','38',7,70,7",
            "'D5','C3','P1',NULL,'38',8,80,8",
            "'D6','C3','P2','红','37',2,20,9",
        };
        for (const char* r : rows)
            erp_exec(S("INSERT INTO STAT_ROWS VALUES (") + S(r) + u')');
    }

    // Runs the cross text for real and turns its result into the rows that stat_query expects, so
    // the tests cover both texts working together.
    std::vector<Tstat_cross_row> cross_rows(const Tstat_plan& plan)
    {
        rv::SqlQuery q(&dm->morvi_erp);
        q.setSql(stat_cross_sql(prefix, plan));
        q.open();
        std::vector<Tstat_cross_row> rows;
        // Read by position, because with a size field the text selects two columns of the same
        // name. Column 0 is only the order key or a constant 0, column 1 the value and column 2
        // the size code.
        for (q.first(); !q.eof(); q.next())
            rows.push_back({q.fields()[1]->asString(), plan.size_field.isEmpty() ? QString() : q.fields()[2]->asString()});
        return rows;
    }

    // The plain GROUP BY of the same rows: group value + "|" + cross value -> sum.
    std::map<QString, double> plain(const QString& group, const QString& cross, const QString& field,
                                     const QString& agg = QStringLiteral("sum"))
    {
        rv::SqlQuery q(&dm->morvi_erp);
        // The coalesce folds a null cross value into an empty string, as the built statement does
        // in its comparison, so the row without a colour is found under the same key on both
        // sides.
        q.setSql(S("select ") + group + S(", coalesce(") + cross + S(",''), ") + agg + u'(' + field
                 + S(") from STAT_ROWS group by 1, 2"));
        q.open();
        std::map<QString, double> out;
        for (q.first(); !q.eof(); q.next())
            out[q.fields()[0]->asString() + u'|' + q.fields()[1]->asString()] = q.fields()[2]->asFloat();
        return out;
    }
};

// Every cross column is checked for every customer, which catches values landing under the wrong
// heading as well as wrong sums.
TEST_F(StatOnDatabase, CrossSumsEqualAPlainGroupBy)
{
    make_rows();
    struct Case {
        const char* what;
        Tstat_lists lists;
        const char* z;
    };
    // One case for each shape of statement the builder can produce with a cross field, all over
    // the same rows, so the expected sums don't depend on the shape.
    const std::vector<Case> cases = {
        {"one stage", {S("cust_no"), S("sum(qty);sum(amount);cnt(rec_id)"), S("cust_no desc"), S("color"), {}, {}, {}, {}},
         ""},
        {"cross order", {S("cust_no"), S("sum(qty);sum(amount)"), {}, S("color"), S("color"), {}, {}, {}}, ""},
        {"with Z", {S("cust_no"), S("sum(qty);sum(amount)"), {}, S("size_no"), {}, {}, {}, {}}, "size_no"},
        {"with Z and cross order", {S("cust_no"), S("sum(qty);sum(amount)"), {}, S("size_no"), S("size_no"), {}, {}, {}},
         "size_no"},
        {"total and remark", {S("cust_no"), S("sum(qty);sum(amount);sum(@remark)"), S("qty desc"), S("color"), {},
                              S("@remark"), {}, S("qty")}, ""},
        {"two stages", {S("cust_no"), S("sum(qty);sum(amount)"), {}, S("color"), {}, S("qty"), S("doc_no"), {}}, ""},
    };
    for (const Case& c : cases) {
        const Tstat_plan plan = stat_prepare(c.lists, S("9"), S(c.z));
        const std::vector<Tstat_cross_row> rows = cross_rows(plan);
        // Without cross values the loops below would compare nothing and the test would pass for
        // no reason.
        ASSERT_FALSE(rows.empty()) << c.what;
        // The aliases may carry translated size texts here, so the columns are located by position
        // below and not by name.
        const Tstat_query q = stat_query(prefix, plan, rows, {}, size_s);
        rv::SqlQuery r(&dm->morvi_erp);
        r.setSql(q.sql);
        // The statement holds only parameter names, so each value has to be set before it is
        // opened.
        for (const auto& [name, value] : q.binds)
            r.params().setValue(name, value);
        ASSERT_NO_THROW(r.open()) << c.what << "\n" << q.sql.toStdString();
        // For "one stage" there is one leading column, six colours counting the null one, and
        // three items: 1 + 6 * 3 = 19 columns.
        ASSERT_EQ(r.fieldCount(), int(q.leading.size() + rows.size() * size_t(q.item_count))) << c.what;
        const QString cross = plan.cross.first();
        int checked = 0;
        for (int j = 0; j < q.item_count; ++j) {
            // Relies on plan.items starting with the crossed items in column order. Items moved to
            // a column of their own must not sit among the first item_count entries.
            const Tstat_item& item = plan.items[size_t(j)];
            const bool count = item.type == QLatin1String("count");
            // The comparison query needs a real aggregate name, so counts are checked against
            // count() of the field and the rest against sum().
            const auto expected = plain(S("cust_no"), cross, item.field, count ? S("count") : S("sum"));
            for (r.first(); !r.eof(); r.next()) {
                const QString cust = r.fieldByName(S("CUST_NO"))->asString();
                for (size_t k = 0; k < rows.size(); ++k) {
                    // Columns run through all items of one cross value before the next value. With
                    // one leading column and three items, the third item (j = 2) of the second
                    // value (k = 1) is at 1 + 3 + 2 = 6.
                    rv::Field* f = r.fields()[int(q.leading.size() + k * size_t(q.item_count) + size_t(j))];
                    const auto it = expected.find(cust + u'|' + rows[k].value);
                    // A customer without rows for this cross value is missing from the plain
                    // result, while the crossed column holds null. Both are taken as 0 so that
                    // they agree.
                    const double want = it == expected.end() ? 0 : it->second;
                    EXPECT_DOUBLE_EQ(f->isNull() ? 0 : f->asFloat(), want)
                        << c.what << " " << cust.toStdString() << " " << rows[k].value.toStdString() << " "
                        << item.field.toStdString();
                    // Counted so that the check after the loops can tell a real pass from an empty
                    // result.
                    ++checked;
                }
            }
        }
        EXPECT_GT(checked, 0) << c.what;
        // Result names are matched without regard to case.
        EXPECT_NE(r.findField(S("cust_no")), nullptr) << c.what;
        // The remark is selected as a cast of null, so its type comes from the cast alone. It must
        // arrive as a string field for the group text to be written into it.
        if (!plan.remark.isEmpty()) {
            rv::Field* remark = r.findField(S("REMARK_9"));
            ASSERT_NE(remark, nullptr);
            EXPECT_EQ(remark->dataType(), rv::FieldType::String);
        }
    }
}

TEST_F(StatOnDatabase, PlainSumsEqualAPlainGroupBy)
{
    make_rows();
    // No cross list, so each item is a single column and the rows argument below stays empty.
    const Tstat_plan plan = stat_prepare({S("cust_no;item_no"), S("sum(qty);sum(amount);cnt(rec_id)"),
                                          S("cust_no asc;qty desc"), {}, {}, {}, {}, {}},
                                         S("9"), QString());
    const Tstat_query q = stat_query(prefix, plan, {}, {}, {});
    rv::SqlQuery r(&dm->morvi_erp);
    r.setSql(q.sql);
    ASSERT_NO_THROW(r.open()) << q.sql.toStdString();
    rv::SqlQuery p(&dm->morvi_erp);
    // count(*) stands against the statement's sum(1), which counts the rows of a group just the
    // same.
    p.setSql(S("select cust_no, item_no, sum(qty), sum(amount), count(*) from STAT_ROWS group by 1, 2"));
    p.open();
    // Keyed by customer and item, for example "C2|P1", and compared as text, so the formatting of
    // the decimals has to match too.
    std::map<QString, QStringList> want;
    for (p.first(); !p.eof(); p.next())
        want[p.fields()[0]->asString() + u'|' + p.fields()[1]->asString()] =
            QStringList{p.fields()[2]->asString(), p.fields()[3]->asString(), p.fields()[4]->asString()};
    int n = 0;
    QStringList order;
    for (r.first(); !r.eof(); r.next(), ++n) {
        const QString key = r.findField(S("CUST_NO"))->asString() + u'|' + r.findField(S("ITEM_NO"))->asString();
        // An unexpected group finds no entry, gets an empty list from the map and fails the
        // comparison.
        EXPECT_EQ((QStringList{r.findField(S("qty"))->asString(), r.findField(S("amount"))->asString(),
                               r.findField(S("REC_ID"))->asString()}),
                  want[key])
            << key.toStdString();
        order << key;
    }
    // The loop can only judge rows that came back; this catches groups that are missing.
    EXPECT_EQ(n, int(want.size()));
    // Ordered by customer, then by the summed quantity, largest first.
    EXPECT_EQ(order, (QStringList{S("C1|P2"), S("C1|P1"), S("C2|P2"), S("C2|P1"), S("C3|P1"), S("C3|P2")}));
}

// --- the summary level of a form ------------------------------------------------

class StatView : public DataFormTest {
protected:
    // The sales order with one summary "01" over its header: per customer,
    // crossed by the payment kind, with the remark and a total.
    TF_dbchild* order_form(const QString& cross)
    {
        // The lists are filled before the form is opened. Each entry starts with the summary key
        // "01=", which ties the separate lists together into one summary.
        Tprogram_rec* p = program(S("201"));
        p->sums = std::make_unique<QStringList>(QStringList{S("01=按客户")});
        p->sum_groups = std::make_unique<QStringList>(QStringList{S("01=cust_no")});
        // doc_no is counted here and named again as the total field, so with a cross field it
        // appears both under each payment kind and once in a column of its own.
        p->sum_types = std::make_unique<QStringList>(QStringList{S("01=sum(ex_rate);cnt(doc_no);sum(@remark)")});
        p->sum_dst_fields = std::make_unique<QStringList>(QStringList{S("01=@remark")});
        p->sum_total_fields = std::make_unique<QStringList>(QStringList{S("01=doc_no")});
        p->sum_orders = std::make_unique<QStringList>(QStringList{S("01=CUST_NO asc")});
        // Captions are keyed by summary and field together, "01_doc_no", and this one appears as
        // the heading of the total column.
        p->sum_captions = std::make_unique<QStringList>(QStringList{S("01_doc_no=单数")});
        // Left unset without a cross field; that alone makes the summary a plain table instead of
        // a banded view.
        if (!cross.isEmpty())
            p->sum_columns = std::make_unique<QStringList>(QStringList{S("01=") + cross});
        return open_form(p);
    }

    // Acts out a query with the given summary chosen, or with none when key is empty. It may be
    // called repeatedly on the same form, and the tests use that to switch summaries on and off.
    void choose(TF_dbchild* f, const QString& key)
    {
        Ttable_property_rec* t1 = f->get_table_property(S("01"));
        t1->stat_key = key;
        // Wraps the detail's own SELECT as temp_ plus the program number, so the summary groups
        // the rows of the detail query. For program 201 the remark column is accordingly
        // REMARK_201.
        f->stat_prefix = key.isEmpty() ? QString()
                                       : S(" with temp_") + f->program->program_no + S(" as (")
                                             + t1->sql_dataset->sql() + u')';
        f->open_all_tables();
        f->build_stat_view(t1);
    }
};

TEST_F(StatView, SummaryLevelBesideTheDetail)
{
    // First every order gets kind 1, then one is moved to 2, which leaves exactly two cross values
    // and so two payment bands.
    erp_exec(S("UPDATE DEMO_ORDER_M SET PAY_KIND='1'"));
    erp_exec(S("UPDATE DEMO_ORDER_M SET PAY_KIND='2' WHERE DOC_NO='SO260002'"));
    TF_dbchild* f = order_form(S("pay_kind"));
    Ttable_property_rec* t1 = f->get_table_property(S("01"));
    auto* grid = qobject_cast<rv::GridControl*>(t1->grid);
    ASSERT_NE(grid, nullptr);
    // Until a summary is chosen the grid has the detail level only.
    ASSERT_EQ(grid->levelCount(), 1);
    choose(f, S("01"));
    // Any message shown to the user is recorded, so an empty list means the query and the view
    // were built without complaint.
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    ASSERT_EQ(grid->levelCount(), 2);
    EXPECT_EQ(grid->levelCaption(0), S("明细"));
    EXPECT_EQ(grid->levelCaption(1), S("汇总"));
    EXPECT_EQ(grid->activeLevel(), 1);
    rv::GridView* view = grid->level(1);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->kind(), rv::ViewKind::Banded);
    EXPECT_EQ(view->dataset(), f->dbc_rpt);
    ASSERT_TRUE(f->dbc_rpt->active());
    // Filling the remark walks through the whole dataset; the user must still start at the first
    // row.
    EXPECT_EQ(f->dbc_rpt->recNo(), 1);

    // Bands: the leading one, "小计" (the total and the remark), one per payment kind.
    QStringList bands;
    for (int i = 0; i < view->bandCount(); ++i)
        bands << view->band(i)->caption;
    // Guards the index below: two fixed bands and two payment kinds make at least four.
    ASSERT_GE(bands.size(), 4);
    EXPECT_EQ(bands[1], S("小计"));
    EXPECT_EQ(bands.mid(2), (QStringList{S("1"), S("2")}));
    QStringList captions;
    for (rv::GridColumn* c : view->columns())
        captions << c->caption;
    EXPECT_EQ(captions.mid(0, 3), (QStringList{S("客户编号"), S("统计说明"), S("单数")}));
    QStringList shown;
    for (rv::GridColumn* c : view->orderedColumns())
        shown << c->fieldName.toLower();
    // Cross columns are named by value and item, so kind 1 gives 1_ex_rate and 1_doc_no before
    // those of kind 2. The names are lowered because unquoted names come back from Firebird in
    // capitals.
    EXPECT_EQ(shown, (QStringList{S("cust_no"), S("remark_201"), S("doc_no"), S("1_ex_rate"), S("1_doc_no"),
                                  S("2_ex_rate"), S("2_doc_no")}));
    // Remark and total share "小计", and the first crossed column opens the band after it.
    EXPECT_EQ(view->columns()[1]->band, view->band(1));
    EXPECT_EQ(view->columns()[2]->band, view->band(1));
    EXPECT_EQ(view->columns()[3]->band, view->band(2));
    EXPECT_TRUE(view->footerVisible());
    EXPECT_FALSE(view->editing());

    // Each customer's row: its orders counted per payment kind, described
    // in the remark by the kinds that hold orders.
    std::map<QString, QString> remarks;
    rv::SqlQuery plain(&dm->morvi_erp);
    plain.setSql(S("select cust_no, count(*) from DEMO_ORDER_M group by cust_no"));
    plain.open();
    std::map<QString, QString> orders;
    for (plain.first(); !plain.eof(); plain.next())
        orders[plain.fields()[0]->asString()] = plain.fields()[1]->asString();
    int rows = 0;
    for (f->dbc_rpt->first(); !f->dbc_rpt->eof(); f->dbc_rpt->next(), ++rows) {
        const QString cust = f->dbc_rpt->findField(S("cust_no"))->asString();
        // In the summary doc_no holds the number of orders, not a document number, so it is
        // compared with the plain count per customer.
        EXPECT_EQ(f->dbc_rpt->findField(S("doc_no"))->asString(), orders[cust]) << cust.toStdString();
        remarks[cust] = f->dbc_rpt->findField(S("REMARK_201"))->asString();
    }
    EXPECT_EQ(rows, int(orders.size()));
    // Each customer listed has at least one order, so at least one payment kind must show up in
    // the text.
    for (const auto& [cust, text] : remarks)
        EXPECT_FALSE(text.isEmpty()) << cust.toStdString();
    EXPECT_TRUE(remarks[S("C001")].startsWith(S("1("))) << remarks[S("C001")].toStdString();
    // Starting with kind 2 means that kind 1 was skipped, because C002 has no order of that kind.
    EXPECT_TRUE(remarks[S("C002")].startsWith(S("2("))) << remarks[S("C002")].toStdString();

    // The next query without a summary takes the level's view away.
    choose(f, QString());
    // The level itself stays and only its view is gone, so code that reads level(1) must expect
    // null even when levelCount() is 2.
    EXPECT_EQ(grid->levelCount(), 2);
    EXPECT_EQ(grid->level(1), nullptr);
    EXPECT_EQ(grid->activeLevel(), 0);
    // And a summary again rebuilds it on the same data source.
    choose(f, S("01"));
    ASSERT_NE(grid->level(1), nullptr);
    // The data source belongs to the form and outlives the view, so a rebuilt view has to attach
    // to that one.
    EXPECT_EQ(grid->level(1)->dataSource(), f->dsr_stat);
}

TEST_F(StatView, WithoutCrossFieldsATableView)
{
    TF_dbchild* f = order_form(QString());
    Ttable_property_rec* t1 = f->get_table_property(S("01"));
    choose(f, S("01"));
    auto* grid = qobject_cast<rv::GridControl*>(t1->grid);
    ASSERT_NE(grid->level(1), nullptr);
    EXPECT_EQ(grid->level(1)->kind(), rv::ViewKind::Table);
    // Uncrossed, the count is written as a sum of ones under the field's own name, which is how
    // the column is found below.
    EXPECT_TRUE(f->dbs_rpt->sql().contains(S("sum(1) \"doc_no\"")));
    // The count is a sum of ones: the footer adds the orders up.
    rv::GridColumn* count = grid->level(1)->columnByField(S("doc_no"));
    ASSERT_NE(count, nullptr);
    EXPECT_TRUE(count->summary.present);
}

// A summary that can't be run must be reported once and leave no half-built view behind.
TEST_F(StatView, AFailingQueryLeavesTheLevelEmpty)
{
    Tprogram_rec* p = program(S("201"));
    p->sums = std::make_unique<QStringList>(QStringList{S("01=坏")});
    // The column doesn't exist, so the database rejects the summary statement while the detail
    // query itself remains valid.
    p->sum_groups = std::make_unique<QStringList>(QStringList{S("01=no_such_column")});
    p->sum_types = std::make_unique<QStringList>(QStringList{S("01=sum(ex_rate)")});
    TF_dbchild* f = open_form(p);
    Ttable_property_rec* t1 = f->get_table_property(S("01"));
    t1->stat_key = S("01");
    f->stat_prefix = S(" with temp_201 as (") + t1->sql_dataset->sql() + u')';
    f->open_all_tables();
    f->build_stat_view(t1);
    // Exactly one message: the failure is neither swallowed nor reported twice.
    ASSERT_EQ(rec.calls.size(), 1u);
    auto* grid = qobject_cast<rv::GridControl*>(t1->grid);
    ASSERT_EQ(grid->levelCount(), 2);
    EXPECT_EQ(grid->level(1), nullptr);
}

// The demo's size statistics (program 210): the size rows of the sales
// orders per customer and item crossed by size, each band captioned with the
// size's text in the chosen size system, the pairs totalled in "小计" and
// the sizes named in the remark column.
TEST_F(StatView, SizeCrossedStatisticsOfTheDemo)
{
    ASSERT_TRUE(dm->open_cmsnu());
    QStringList data;
    {
        rv::SqlQuery q(&dm->morvi_sys);
        q.setSql(S("select data from p_program_perpty where sys_id=5 and program_no=210"));
        q.open();
        ASSERT_FALSE(q.eof());
        data = q.fields()[0]->asString().split(u';', Qt::SkipEmptyParts);
    }
    Tprogram_rec* p = program(S("210"), QString::fromLatin1(demo_dbform_class), data);
    // Here the summary lists come from the system database instead of being set by hand, and they
    // are loaded before the form is opened, as in order_form.
    load_sums(programs, dm->morvi_sys, S("5"));
    ASSERT_TRUE(p->sums && !p->sums->isEmpty());
    TF_dbchild* f = open_form(p);
    // The check on f comes first so that a form that failed to open isn't dereferenced.
    ASSERT_TRUE(f && f->created) << rec.texts().join(u'|').toStdString();
    EXPECT_TRUE(f->tran_size_column);
    Ttable_property_rec* t1 = f->get_table_property(S("01"));
    auto* grid = qobject_cast<rv::GridControl*>(t1->grid);
    ASSERT_NE(grid, nullptr);

    // The plain GROUP BY of the same rows: customer|item|size -> pairs.
    std::map<QString, double> plain;
    std::map<QString, double> totals;
    {
        rv::SqlQuery q(&dm->morvi_erp);
        q.setSql(S("select cust_no, item_no, size_no, sum(qty) from V_DEMO_ORDER_SIZES group by 1, 2, 3"));
        q.open();
        for (q.first(); !q.eof(); q.next()) {
            const QString row = q.fields()[0]->asString() + u'|' + q.fields()[1]->asString();
            // Keyed by the raw size code, whatever size system the view shows. The totals add the
            // sizes up per customer and item to check the "小计" column.
            plain[row + u'|' + q.fields()[2]->asString()] = q.fields()[3]->asFloat();
            totals[row] += q.fields()[3]->asFloat();
        }
    }
    // Two customer and item pairs are expected; each summary below must show the same number of
    // rows.
    ASSERT_EQ(totals.size(), 2u);

    struct Case {
        const char* size_type; // the query's, empty: the order's own ("2", the code itself)
        QStringList bands;     // in the series' order: 36, 36.5, 37, 38
    };
    // The same form runs through these one after another, so a band left over from the previous
    // size system would break the exact comparison of captions.
    const std::vector<Case> cases = {
        {"1", {S("230"), S("235"), S("240"), S("245")}},
        {"3", {S("4"), S("4.5"), S("5"), S("6")}},
        // Japanese sizes have no text for 36.5: "*" and the code, as any size field shows it.
        {"5", {S("23"), S("*36.5"), S("24"), S("24.5")}},
        {"", {S("36"), S("36.5"), S("37"), S("38")}},
    };
    // Parallel to each case's bands: with size type "1", codes[0] "36" is looked up in the plain
    // sums while the band reads "230".
    const QStringList codes{S("36"), S("36.5"), S("37"), S("38")};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size_type);
        Tparam_rec* series = f->find_param(S("series_no"), S("00"));
        Tparam_rec* type = f->find_param(S("size_type"), S("00"));
        ASSERT_TRUE(series && type);
        // Both parameters are set before choose, because that is where the tables are opened and
        // the summary is built.
        series->value = S("A");
        type->value = S(c.size_type);
        choose(f, S("01"));
        EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
        ASSERT_EQ(grid->levelCount(), 2);
        EXPECT_EQ(grid->levelCaption(0), S("明细"));
        EXPECT_EQ(grid->levelCaption(1), S("汇总"));
        rv::GridView* view = grid->level(1);
        ASSERT_NE(view, nullptr);
        ASSERT_EQ(view->kind(), rv::ViewKind::Banded);
        QStringList bands;
        for (int i = 0; i < view->bandCount(); ++i)
            bands << view->band(i)->caption;
        // The whole list is compared, six bands in series order, so "36.5" must come between "36"
        // and "37".
        EXPECT_EQ(bands, QStringList({QString(), S("小计")}) + c.bands);

        // Leading columns, the remark and the total in "小计", one column per size.
        QStringList shown, captions;
        for (rv::GridColumn* col : view->orderedColumns()) {
            shown << col->fieldName.toLower();
            captions << col->caption;
        }
        // Two group columns, the remark, the total and four sizes make eight; the indexes below
        // depend on it.
        ASSERT_EQ(shown.size(), 8);
        EXPECT_EQ(shown.mid(0, 4), (QStringList{S("cust_no"), S("item_no"), S("remark_210"), S("qty")}));
        EXPECT_EQ(captions.mid(0, 4), (QStringList{S("客户编号"), S("产品编号"), S("统计说明"), S("数量")}));
        for (int k = 0; k < 4; ++k) {
            // The alias carries the translated size, so code 36 under size type "3" gives a column
            // named 4_qty.
            EXPECT_EQ(shown[4 + k], (c.bands[k] + S("_qty")).toLower());
            // With a single item per size the band already says what the column is, so its own
            // caption stays empty.
            EXPECT_TRUE(captions[4 + k].isEmpty()) << captions[4 + k].toStdString();
            EXPECT_EQ(view->orderedColumns()[4 + k]->band, view->band(2 + k));
        }
        EXPECT_TRUE(view->footerVisible());

        // Per row: each size's pairs and the total as the plain GROUP BY
        // has them; the remark names the sizes the row holds.
        int rows = 0;
        const QList<rv::Field*> fields = f->dbc_rpt->fields();
        for (f->dbc_rpt->first(); !f->dbc_rpt->eof(); f->dbc_rpt->next(), ++rows) {
            const QString row =
                f->dbc_rpt->findField(S("cust_no"))->asString() + u'|' + f->dbc_rpt->findField(S("item_no"))->asString();
            EXPECT_DOUBLE_EQ(f->dbc_rpt->findField(S("qty"))->asFloat(), totals[row]) << row.toStdString();
            QStringList named;
            for (int k = 0; k < 4; ++k) {
                // Taken by position, since the field name changes with the size system. Four
                // leading fields come before the sizes.
                rv::Field* fld = fields[4 + k];
                const auto it = plain.find(row + u'|' + codes[k]);
                const double want = it == plain.end() ? 0 : it->second;
                EXPECT_DOUBLE_EQ(fld->isNull() ? 0 : fld->asFloat(), want) << row.toStdString() << " " << k;
                // Only sizes with pairs belong in the remark, so the expected names are collected
                // in band order and zero sizes are skipped.
                if (want != 0)
                    named << c.bands[k] + u'(';
            }
            const QString remark = f->dbc_rpt->findField(S("remark_210"))->asString();
            // With one item per size the groups are expected to be parted by a space, where the
            // two-item text tested earlier had line breaks.
            const QStringList parts = remark.split(u' ', Qt::SkipEmptyParts);
            // Must hold before the loop, which uses the same index for both lists.
            ASSERT_EQ(parts.size(), named.size()) << remark.toStdString();
            for (int k = 0; k < parts.size(); ++k)
                EXPECT_TRUE(parts[k].startsWith(named[k])) << remark.toStdString();
        }
        EXPECT_EQ(rows, int(totals.size()));
    }
}
