// Row operations on the sales order's lines (marks "sel", order column
// ORD_NO, rows movable): marking, filling a column of the selected rows,
// moving rows by drag and drop, renumbering, the temporary table of marked
// rows that procedures read; and the bill types a user may see.

#include "record_fixture.h"

#include "support/db.h"

#include "shell/records.h"
#include "shell/session_lists.h"

#include "platform/grid/grid_view.h"
#include "platform/sys/text_util.h"

namespace {

class RowOps : public rctest::RecordTest {
protected:
    // SO260001 with four lines of the given order values (as text; "" null).
    void lines_with_order(const QStringList& orders)
    {
        erp_exec(S("delete from DEMO_ORDER_D where DOC_NO='SO260001'"));
        for (int i = 0; i < orders.size(); ++i)
            erp_exec(S("insert into DEMO_ORDER_D (DOC_NO, REC_ID, ITEM_NO, QTY, PRICE, AMOUNT, ORD_NO, SEL) values "
                       "('SO260001', '%1', 'P00%2', 1, 1, 1, %3, 'N')")
                         .arg(i + 1, 4, 10, QLatin1Char('0'))
                         .arg(i % 2 + 1)
                         .arg(orders[i].isEmpty() ? S("null") : orders[i]));
    }

    // The order form on SO260001's lines, in the modify state.
    TF_dbchild* lines_form()
    {
        TF_dbchild* f = order_form();
        if (!f || !f->created || !go_to(f, S("SO260001")))
            return nullptr;
        f->set_cur_table(table(f, "02"));
        set_edit_state(f, es_modify);
        return f;
    }
    static rv::GridView* view_of(TF_dbchild* f) { return TF_dbchild::grid_view(table(f, "02")->grid); }
    static void select_rows(rv::GridView* v, std::initializer_list<int> rows)
    {
        v->clearSelection();
        bool first = true;
        for (int r : rows) {
            v->selectRow(r, !first);
            first = false;
        }
    }
    // "REC_ID=value" of every line in the grid's order.
    static QString column(TF_dbchild* f, const char* field)
    {
        rv::GridView* v = view_of(f);
        rv::ClientDataset* d = detail(f);
        QStringList out;
        for (int r = 0; r < v->rowCount(); ++r) {
            const int rec = v->model()->recNoOfRow(r);
            d->readAt(rec, [&] {
                out << d->findField(S("REC_ID"))->asString().trimmed() + u'='
                           + d->findField(S(field))->asString().trimmed();
            });
        }
        return out.join(u' ');
    }
    // The value of one line's field, by its line number.
    static QString value(TF_dbchild* f, const char* rec_id, const char* field)
    {
        rv::ClientDataset* d = detail(f);
        for (int r = 1; r <= d->recordCount(); ++r)
            if (d->valueAt(r, d->findField(S("REC_ID"))->index()).toString().trimmed() == S(rec_id)) {
                QString out;
                d->readAt(r, [&] {
                    const rv::Field* f = d->findField(S(field));
                    out = f->isNull() ? S("null") : f->asString().trimmed();
                });
                return out;
            }
        return S("-");
    }
    // The input box answered with the text (OK), or cancelled (nullptr);
    // the answers of other boxes go before or after it, in their order.
    void answer_text(const char* text)
    {
        rec.calls.clear();
        rec.answers = {text ? rv::msg::Result::Ok : rv::msg::Result::Cancel};
        rec.typed = text ? QStringList{S(text)} : QStringList{};
    }
    // The input box the command asked with: caption|prompt|preset.
    QString asked() const
    {
        for (const rv::msg::Call& c : rec.calls)
            if (c.kind == rv::msg::Kind::Input)
                return c.caption + u'|' + c.text + u'|' + c.value;
        return S("(none)");
    }
};

// Dropped rows take evenly spaced order values between the target's
// predecessor and the target, in the order they were selected.
TEST_F(RowOps, MovedRowsTakeEvenlySpacedOrderValues)
{
    struct Case {
        const char* what;
        QStringList orders;            // ORD_NO of lines 0001..0004
        std::initializer_list<int> selected; // view rows, in selection order
        int target;                    // view row dropped on
        const char* expected;          // line=ORD_NO after the drop, by line
    };
    const Case cases[] = {
        {"onto 30 after 10", {S("10"), S("30"), S("50"), S("60")}, {2, 3}, 1,
         "0001=10 0002=30 0003=16.666667 0004=23.333333"},
        {"selection order decides", {S("10"), S("30"), S("50"), S("60")}, {3, 2}, 1,
         "0001=10 0002=30 0003=23.333333 0004=16.666667"},
        {"onto the first row", {S("10"), S("30"), S("50"), S("60")}, {2, 3}, 0,
         "0001=10 0002=30 0003=3.333333 0004=6.666667"},
        {"onto a value equal to its predecessor's", {S("10"), S("10"), S("50"), S("60")}, {2, 3}, 1,
         "0001=10 0002=10 0003=10 0004=10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lines_with_order(c.orders);
        TF_dbchild* f = lines_form();
        ASSERT_NE(f, nullptr) << rec.texts().join(u'|').toStdString();
        ASSERT_TRUE(table(f, "02")->can_row_move) << rec.texts().join(u'|').toStdString();
        rv::GridView* v = view_of(f);
        ASSERT_EQ(v->rowCount(), 4);
        select_rows(v, c.selected);
        f->Dgrid_MDBTableView1StartDrag(v);
        ASSERT_EQ(f->dragged_keys.size(), 2u);
        f->Dgrid_MDBTableView1DragDrop(v, c.target);
        QStringList got;
        for (const char* id : {"0001", "0002", "0003", "0004"})
            got << S(id) + u'=' + QString::number(value(f, id, "ORD_NO").toDouble(), 'f', 6).remove(
                                       QRegularExpression(S("\\.?0+$")));
        EXPECT_EQ(got.join(u' ').toStdString(), std::string(c.expected));
        delete f;
    }
}

// No move outside the modify state, nor without the user's edit right.
TEST_F(RowOps, RowsMoveOnlyWhileModifying)
{
    lines_with_order({S("10"), S("30"), S("50")});
    TF_dbchild* f = lines_form();
    ASSERT_NE(f, nullptr);
    rv::GridView* v = view_of(f);
    select_rows(v, {2});
    f->Dgrid_MDBTableView1StartDrag(v);
    set_edit_state(f, es_browse);
    EXPECT_FALSE(f->Dgrid_MDBTableView1DragOver(v, 1));
    f->Dgrid_MDBTableView1DragDrop(v, 1);
    EXPECT_EQ(value(f, "0003", "ORD_NO").toStdString(), "50.000000");
    set_edit_state(f, es_modify);
    EXPECT_TRUE(f->Dgrid_MDBTableView1DragOver(v, 1));
    EXPECT_FALSE(f->Dgrid_MDBTableView1DragOver(v, v->focusedRow()));
    f->can_edit = false;
    f->Dgrid_MDBTableView1DragDrop(v, 1);
    EXPECT_EQ(value(f, "0003", "ORD_NO").toStdString(), "50.000000");
}

// A table whose order field is missing keeps its rows still, with a warning.
TEST_F(RowOps, RowMovesNeedAShownOrderField)
{
    sys_exec(S("update P_TABLE_PERPTY set DATA=replace(DATA, 'orderfield=ORD_NO', 'orderfield=NO_SUCH') "
               "where SYS_ID=5 and PROGRAM_NO=201 and TABLE_NO='02'"));
    TF_dbchild* f = order_form();
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(table(f, "02")->can_row_move);
    EXPECT_TRUE(rec.texts().contains(S("未获取排序字段或排序字段未显示!"))) << rec.texts().join(u'|').toStdString();
}

TEST_F(RowOps, RenumberingFollowsTheDisplayedOrder)
{
    lines_with_order({S("30"), S("10"), S("20")});
    struct Case {
        const char* answer; // nullptr: cancelled
        const char* expected;
    };
    const Case cases[] = {
        {"100", "0001=103 0002=101 0003=102"},
        {"*", "0001=3 0002=1 0003=2"},
        {nullptr, "0001=3 0002=1 0003=2"},
        {"abc", "0001=3 0002=1 0003=2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer ? c.answer : "cancel");
        TF_dbchild* f = lines_form();
        ASSERT_NE(f, nullptr);
        answer_text(c.answer);
        // The question comes before the input box.
        rec.answers.prepend(rv::msg::Result::Yes);
        f->P_set_ordClick();
        EXPECT_EQ(asked().toStdString(), "排序设置|起始顺序|*");
        QStringList got;
        for (const char* id : {"0001", "0002", "0003"})
            got << S(id) + u'=' + QString::number(value(f, id, "ORD_NO").toDouble());
        EXPECT_EQ(got.join(u' ').toStdString(), std::string(c.expected));
        delete f;
    }
    // "No" to the question changes nothing.
    TF_dbchild* f = lines_form();
    ASSERT_NE(f, nullptr);
    answer_text("100");
    rec.answers.prepend(rv::msg::Result::No);
    f->P_set_ordClick();
    EXPECT_EQ(asked().toStdString(), "(none)");
    EXPECT_EQ(value(f, "0001", "ORD_NO").toStdString(), "30.000000");
}

TEST_F(RowOps, MarksFollowTheSelection)
{
    lines_with_order({S("10"), S("20"), S("30")});
    TF_dbchild* f = lines_form();
    ASSERT_NE(f, nullptr);
    ASSERT_NE(table(f, "02")->sel_field, nullptr);
    rv::GridView* v = view_of(f);
    struct Step {
        const char* what;
        std::initializer_list<int> selected;
        void (TF_dbchild::*command)();
        const char* expected;
    };
    const Step steps[] = {
        {"invert with one selected row walks every row", {1}, &TF_dbchild::p_unselClick, "0001=Y 0002=Y 0003=Y"},
        {"clear with one selected row", {0}, &TF_dbchild::p_clrClick, "0001=N 0002=N 0003=N"},
        {"mark two selected rows", {0, 2}, &TF_dbchild::P_selClick, "0001=Y 0002=N 0003=Y"},
        {"invert two selected rows", {1, 2}, &TF_dbchild::p_unselClick, "0001=Y 0002=Y 0003=N"},
        {"mark all", {2}, &TF_dbchild::P_selClick, "0001=Y 0002=Y 0003=Y"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        select_rows(v, s.selected);
        (f->*s.command)();
        EXPECT_EQ(column(f, "SEL").toStdString(), std::string(s.expected));
    }
}

// Fill: a text into the focused column of every selected row; an empty
// text clears it; Cancel or "*" leaves the rows as they are. The rows are
// found again by their two key fields.
TEST_F(RowOps, FillSetsTheFocusedColumnOfTheSelectedRows)
{
    lines_with_order({S("10"), S("20"), S("30")});
    struct Case {
        const char* answer; // nullptr: cancelled
        const char* expected;
    };
    const Case cases[] = {
        {"55", "0001=55.000000 0002=20.000000 0003=55.000000"},
        {"", "0001=null 0002=20.000000 0003=null"},
        {nullptr, "0001=10.000000 0002=20.000000 0003=30.000000"},
        {"*", "0001=10.000000 0002=20.000000 0003=30.000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer ? c.answer : "cancel");
        TF_dbchild* f = lines_form();
        ASSERT_NE(f, nullptr);
        rv::GridView* v = view_of(f);
        f->focused_column = v->columnByField(S("ORD_NO"));
        ASSERT_NE(f->focused_column, nullptr);
        f->focused_column->editable = true;
        select_rows(v, {0, 2});
        answer_text(c.answer);
        f->P_set_valueClick();
        EXPECT_EQ(asked().toStdString(), "输入值|输入值|*");
        QStringList got;
        for (const char* id : {"0001", "0002", "0003"})
            got << S(id) + u'=' + value(f, id, "ORD_NO");
        EXPECT_EQ(got.join(u' ').toStdString(), std::string(c.expected));
        // The keys read were the rows' two key fields.
        if (c.answer && *c.answer && S(c.answer) != S("*")) {
            ASSERT_EQ(f->dragged_keys.size(), 2u);
            EXPECT_EQ(f->dragged_keys[1].size(), 2);
            EXPECT_EQ(f->dragged_keys[1][1].toString().trimmed(), S("0003"));
        }
        delete f;
    }
}

TEST_F(RowOps, SelectedKeysNeedKeysAndASelection)
{
    TF_dbchild* f = lines_form();
    ASSERT_NE(f, nullptr);
    QString names;
    view_of(f)->clearSelection();
    EXPECT_FALSE(f->collect_selected_keys(names));
    EXPECT_EQ(last_error_text(), S("未选择记录!"));
    table(f, "02")->key_fields->clear();
    EXPECT_FALSE(f->collect_selected_keys(names));
    EXPECT_EQ(last_error_text(), S("未设置关键字段!"));
    table(f, "02")->key_fields->append(S("NO_SUCH"));
    select_rows(view_of(f), {0});
    EXPECT_FALSE(f->collect_selected_keys(names));
    EXPECT_EQ(last_error_text(), S("关键字段不存在!"));
}

// Row by key: two key values joined by ";"; a missing row says which.
TEST_F(RowOps, FieldValueByKey)
{
    TF_dbchild* f = lines_form();
    ASSERT_NE(f, nullptr);
    QString text;
    f->get_field_value_by_key(S("02"), S("DOC_NO;REC_ID"), text, S("ITEM_NO"), S("so260001;0002"));
    EXPECT_EQ(text, S("P002"));
    f->get_field_value_by_key(S("02"), S("DOC_NO;REC_ID"), text, S("ITEM_NO"), S("SO260001;0009"));
    EXPECT_EQ(text, QString());
    EXPECT_EQ(last_error_text(), S("关键值末找到:SO260001;0009"));
}

// The marked rows of each keyed table go into a global temporary table
// with the connection's number; another connection never sees them, and
// the next run replaces this connection's rows.
TEST_F(RowOps, TemporaryRowsAreSeenOnlyByTheirConnection)
{
    lines_with_order({S("10"), S("20"), S("30")});
    TF_dbchild* f = lines_form();
    ASSERT_NE(f, nullptr);
    Textend_rec ext;
    ext.extend_no = S("01");
    ext.data = QStringList{S("sel_data=y")};
    select_rows(view_of(f), {0, 2});
    f->P_selClick();
    ASSERT_TRUE(f->make_temp_table(&ext)) << rec.texts().join(u'|').toStdString();
    auto rows = [&](rv::db::Connection& c, const char* sql) { return c.scalar(S(sql)).toString(); };
    EXPECT_EQ(rows(dm->morvi_erp, "select list(trim(REC_ID), ',') from (select REC_ID from TEMP_201_02 where "
                                  "SPID = current_connection order by REC_ID)"),
              S("0001,0003"));
    EXPECT_EQ(rows(dm->morvi_erp, "select count(*) from TEMP_201_01"),
              rows(dm->morvi_erp, "select count(*) from DEMO_ORDER_M"));
    EXPECT_EQ(rows(dm->morvi_erp,
                   "select list(trim(rdb$field_name), ',') from (select rdb$field_name from rdb$relation_fields "
                   "where rdb$relation_name='TEMP_201_02' order by rdb$field_position)"),
              S("SPID,DOC_NO,REC_ID"));
    rv::db::Connection other;
    testsupport::connect(other, erp_path());
    EXPECT_EQ(rows(other, "select count(*) from TEMP_201_02"), S("0"));
    other.close();
    // A second run: only the rows marked now.
    select_rows(view_of(f), {1});
    f->p_unselClick();
    ASSERT_TRUE(f->make_temp_table(&ext));
    EXPECT_EQ(rows(dm->morvi_erp, "select list(trim(REC_ID), ',') from TEMP_201_02"), S("0002"));
    // Without sel_data nothing is made.
    ext.data = QStringList{S("sel_data=N")};
    erp_exec(S("delete from TEMP_201_02"));
    ASSERT_TRUE(f->make_temp_table(&ext));
    EXPECT_EQ(rows(dm->morvi_erp, "select count(*) from TEMP_201_02"), S("0"));
}

// ---------------------------------------------------------------------------
// Bill types the user may see.

class BillTypes : public rctest::RecordTest {
protected:
    void SetUp() override
    {
        RecordTest::SetUp();
        // A sales return of the ordinary user.
        erp_exec(S("INSERT INTO DEMO_ORDER_M (BILL_TYPE, DOC_NO, DOC_DATE, CUST_NO, CUR_NO, EX_RATE, PAY_KIND, COMPANY, "
                   "CREATOR, CREATE_DATE, FLAG) VALUES ('SO02', 'SR260001', CURRENT_DATE, 'C001', 'RMB', 1, '1', 'DEMO', "
                   "'演示用户', CURRENT_TIMESTAMP, 0)"));
    }

    TF_dbchild* sales_orders(const QStringList& extra = {S("bill_class=SO")})
    {
        lists->load_bill_types();
        return open_form(program(S("201"), QString::fromLatin1(demo_dbform_class),
                                 QStringList{S("bill_type=BILL_TYPE"), S("bill_no=DOC_NO")} + extra));
    }
    static QString types_shown(TF_dbchild* f)
    {
        QStringList out;
        for (int r = 1; r <= f->dbc_m->recordCount(); ++r)
            out << f->dbc_m->valueAt(r, f->dbc_m->findField(S("DOC_NO"))->index()).toString().trimmed() + u':'
                       + f->dbc_m->valueAt(r, f->dbc_m->findField(S("BILL_TYPE"))->index()).toString().trimmed();
        out.sort();
        return out.join(u' ');
    }
    static QString bound(TF_dbchild* f)
    {
        QStringList out;
        for (const auto& [name, value] : table(f, "01")->bound_params)
            if (name.startsWith(S("RV_BT")))
                out << name + u'=' + value.toString();
        return out.join(u' ');
    }
};

TEST_F(BillTypes, TheMasterShowsOnlyQueryableTypes)
{
    // A third sales type that nobody holds a row for.
    erp_exec(S("INSERT INTO CMSMQ (BILL_CLASS, BILL_TYPE, BILL_NM, CODE_TYPE, USER_LIMIT, COMPANY, FLAG) "
               "VALUES ('SO', 'SO03', '销售样品', '1', 'Y', 'DEMO', 0)"));
    struct Case {
        const char* what;
        const char* purview_sql; // run on the system database first; "" none
        const char* where;       // the master where text afterwards
        const char* binds;
        const char* rows;
    };
    const Case cases[] = {
        {"the denied list is the shorter", "", " not DEMO_ORDER_M.BILL_TYPE in (:RV_BT1)", "RV_BT1=SO03",
         "SO260001:SO01 SO260002:SO01 SR260001:SO02"},
        {"the allowed list is the shorter",
         "delete from P_BILL_PURVIEW where SYS_ID=5 and USER_NO='admin' and BILL_TYPE='SO02'",
         " DEMO_ORDER_M.BILL_TYPE in (:RV_BT1)", "RV_BT1=SO01", "SO260001:SO01 SO260002:SO01"},
        {"nothing queryable", "update P_BILL_PURVIEW set CAN_QUERY='N' where SYS_ID=5 and USER_NO='admin'",
         " 1=0 ", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (*c.purview_sql)
            sys_exec(S(c.purview_sql));
        TF_dbchild* f = sales_orders();
        ASSERT_NE(f, nullptr);
        ASSERT_TRUE(f->created) << rec.texts().join(u'|').toStdString();
        EXPECT_EQ(table(f, "01")->master_where.toStdString(), std::string(c.where));
        EXPECT_EQ(bound(f), S(c.binds));
        EXPECT_EQ(types_shown(f).toStdString(), std::string(c.rows));
        delete f;
    }
}

TEST_F(BillTypes, WithoutTheClassOrNoTypeDeniedNothingIsAdded)
{
    for (const QStringList& extra : {QStringList{}, QStringList{S("bill_class=PO")}, QStringList{S("bill_class=SO")}}) {
        SCOPED_TRACE(extra.join(u',').toStdString());
        TF_dbchild* f = sales_orders(extra);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(table(f, "01")->master_where, QString());
        EXPECT_TRUE(table(f, "01")->bill_type_filter);
        EXPECT_EQ(types_shown(f), S("SO260001:SO01 SO260002:SO01 SR260001:SO02"));
        delete f;
    }
}

// The ordinary user holds no right on sales returns: his return stays hidden.
TEST_F(BillTypes, TheOrdinaryUserDoesNotSeeReturns)
{
    login(S("demo"), S("演示用户"), false);
    TF_dbchild* f = sales_orders();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->created) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(bound(f), S("RV_BT1=SO02"));
    EXPECT_FALSE(types_shown(f).contains(S("SR260001")));
    EXPECT_TRUE(types_shown(f).contains(S("SO260001:SO01")));
    // A return right, and it shows.
    sys_exec(S("INSERT INTO P_BILL_PURVIEW (SYS_ID, USER_NO, BILL_TYPE, CAN_QUERY, CAN_EDIT, CAN_CHECK, CAN_UNCHECK) "
               "VALUES (5, 'demo', 'SO02', 'Y', 'N', 'N', 'N')"));
    delete f;
    f = sales_orders();
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(types_shown(f).contains(S("SR260001:SO02")));
    // Editing returns is not his: the form checks the type before applying.
    EXPECT_FALSE(table(f, "01")->bill_type_filter);
}

TEST(BillTypeWhere, FormsAndBinds)
{
    struct Case {
        const char* what;
        QStringList allowed, denied;
        const char* before;
        const char* field;
        const char* where; // "-" nothing added
        const char* binds;
    };
    const Case cases[] = {
        {"none denied", {S("A1")}, {}, "", "BILL_TYPE", "-", ""},
        {"denied shorter", {S("A1"), S("A2")}, {S("A3")}, "", "BILL_TYPE", " not T.BILL_TYPE in (:RV_BT1)",
         "RV_BT1=A3"},
        {"equal lengths deny", {S("A1")}, {S("A3")}, "X=1", "BILL_TYPE", "X=1 and not T.BILL_TYPE in (:RV_BT1)",
         "RV_BT1=A3"},
        {"allowed shorter", {S("A1")}, {S("A2"), S("A3")}, "X=1", "BILL_TYPE", "X=1 and T.BILL_TYPE in (:RV_BT1)",
         "RV_BT1=A1"},
        {"none allowed", {}, {S("A2")}, "", "BILL_TYPE", " 1=0 ", ""},
        {"a quote stays a value", {S("A1"), S("A2"), S("A3")}, {S("x' or '1")}, "", "BILL_TYPE",
         " not T.BILL_TYPE in (:RV_BT1)", "RV_BT1=x' or '1"},
        {"a field that is no name", {S("A1")}, {S("A2")}, "", "BILL_TYPE) or (1=1", "-", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ttable_property_rec t;
        t.table_name = S("T");
        t.master_where = S(c.before);
        const bool added = add_bill_type_where(t, S(c.field), c.allowed, c.denied);
        EXPECT_EQ(added, QByteArray(c.where) != "-");
        EXPECT_EQ(t.master_where.toStdString(), std::string(added ? c.where : c.before));
        QStringList binds;
        for (const auto& [name, value] : t.bound_params)
            binds << name + u'=' + value.toString();
        EXPECT_EQ(binds.join(u' ').toStdString(), std::string(c.binds));
    }
}

// The bill type typed shorter than its column gets blanks up to the size.
TEST_F(BillTypes, TheBillTypeIsPaddedWithBlanks)
{
    TF_dbchild* f = sales_orders({});
    ASSERT_NE(f, nullptr);
    f->set_cur_table(table(f, "01"));
    set_edit_state(f, es_insert);
    ASSERT_TRUE(f->record_insert());
    rv::Field* type = f->dbc_m->findField(S("BILL_TYPE"));
    type->setAsString(S("SO"));
    EXPECT_EQ(type->asString(), S("SO  "));
    f->dbc_m->cancel();
}

} // namespace
