// Change history and favourites on a change form of the test's own (price
// changes of the demo's items with their log table): the rows before the
// change shown and removed again leave nothing to save; a row without a
// logged predecessor gets none; a sorted grid refuses; favourites store the
// key condition, the row id and the remark.

#include "record_fixture.h"

#include "platform/grid/grid_model.h"
#include "platform/grid/grid_view.h"

namespace {

// The log table's name comes from replacing the trailing CHG with log, and only where the table
// name stands as a whole word, so X_DEMO_PRICE_CHG_Y keeps its spelling. The added key condition
// asks for the same ITEM_NO and a CHG_NUM one lower: change 2 looks up log row 1.
TEST(ChangeHistory, TheSelectReadsTheLogTable)
{
    EXPECT_EQ(change_history_sql(QStringLiteral("SELECT * FROM DEMO_PRICE_CHG WHERE DEMO_PRICE_CHG.FLAG>=0 "
                                                "AND X_DEMO_PRICE_CHG_Y=1"),
                                 QStringLiteral("DEMO_PRICE_CHG"), {QStringLiteral("ITEM_NO"), QStringLiteral("CHG_NUM")}),
              QStringLiteral("SELECT * FROM DEMO_PRICE_log WHERE DEMO_PRICE_log.FLAG>=0 AND X_DEMO_PRICE_CHG_Y=1 and "
                             "(demo_price_log.item_no=:item_no and demo_price_log.chg_num=:chg_num -1)"));
}

// Builds change form 960 over two small price tables, so each test starts from two change rows, of
// which only one has a logged predecessor.
class History : public rctest::RecordTest {
protected:
    void SetUp() override
    {
        RecordTest::SetUp();
        // Both tables get the same columns and key, because log rows are shown among the change
        // rows of the same dataset.
        for (const char* t : {"DEMO_PRICE_CHG", "DEMO_PRICE_LOG"})
            erp_exec(QStringLiteral("create table %1 (ITEM_NO varchar(20) not null, CHG_NUM integer not null, "
                                    "PRICE numeric(18,2), CHG_OPR char(1), primary key (ITEM_NO, CHG_NUM))")
                         .arg(QString::fromLatin1(t)));
        // P001 stands at change 2, so its predecessor is number 1, which the log holds at 10.50.
        // P002 stands at change 1 and would need number 0.
        erp_exec(QStringLiteral("insert into DEMO_PRICE_CHG values ('P001', 2, 15.00, '2')"));
        erp_exec(QStringLiteral("insert into DEMO_PRICE_CHG values ('P002', 1, 30.00, '1')"));
        erp_exec(QStringLiteral("insert into DEMO_PRICE_LOG values ('P001', 1, 10.50, '1')"));
        erp_exec(QStringLiteral("insert into DEMO_PRICE_LOG values ('P002', 5, 99.00, '1')")); // no predecessor of 1
        // The remark setting names PRICE and a field the table lacks, so the favourites test can
        // see that an unknown name is skipped.
        sys_exec(QStringLiteral("insert into P_TABLE_PERPTY (SYS_ID, PROGRAM_NO, TABLE_NO, VISIBLE, TABLE_NAME, "
                                "TABLE_DESC, QUERY_SQL, ORDER_SQL, CAN_INSERT, CAN_EDIT, CAN_DELETE, DATA) values "
                                "(5, 960, '01', 'Y', 'DEMO_PRICE_CHG', '价格变更', 'SELECT * FROM DEMO_PRICE_CHG "
                                "WHERE 1=1', 'ORDER BY ITEM_NO', 'Y', 'Y', 'Y', 'collect_remark=PRICE;NOPE')"));
        // The last member goes into CAN_WHERE; the two fields with Y there are the ones the
        // favourites test finds in the stored key condition.
        struct F {
            const char* no;
            int order;
            const char* nm;
            const char* cls;
            const char* data;
            const char* key;
        };
        // The list of CHG_OPR ends at 3. Entry 4, which marks a history row, is absent here and
        // must appear only while the history is on.
        const F fields[] = {{"ITEM_NO", 1, "产品编号", "ct_edit", "", "Y"},
                            {"CHG_NUM", 2, "变更次数", "ct_edit", "", "Y"},
                            {"PRICE", 3, "单价", "ct_edit", "", "N"},
                            {"CHG_OPR", 4, "变更", "ct_list", "1:新增;2:修改;3:删除;;", "N"}};
        // Placeholder %2 occurs twice, so one number sets both TAB_ORDER and COL_ORDER. The last
        // arg call fills %3 to %6 in a single pass.
        for (const F& f : fields)
            sys_exec(QStringLiteral("insert into P_FIELD_PERPTY (SYS_ID, PROGRAM_NO, TABLE_NO, FIELD_NO, TAB_ORDER, "
                                    "FIELD_NM, DATA_TYPE, CTRL_CLASS, DATA, CAN_EDIT, CAN_NULL, CAN_UPDATE, CAN_WHERE, "
                                    "VISIBLE, ENABLED, SHOW_LABEL, SHOW_COLUMN, COL_WIDTH, COL_ORDER) values (5, 960, "
                                    "'01', '%1', %2, '%3', 'char', '%4', '%5', 'Y', 'Y', 'Y', '%6', 'Y', 'Y', 'Y', "
                                    "'Y', 80, %2)")
                         .arg(QString::fromLatin1(f.no))
                         .arg(f.order)
                         .arg(QString::fromUtf8(f.nm), QString::fromLatin1(f.cls), QString::fromUtf8(f.data),
                              QString::fromLatin1(f.key)));
    }

    // Opens the program with is_chg_form=Y and makes table 01 current, since the tests reach the
    // grid, the key fields and the operation field through cur_table. A form that failed to open
    // is returned as null for the caller to check.
    TF_dbchild* change_form()
    {
        TF_dbchild* f = open_form(program(QStringLiteral("960"), QString::fromLatin1(demo_dbform_class),
                                          {QStringLiteral("is_chg_form=Y")}));
        if (f)
            f->set_cur_table(f->get_table_property(QStringLiteral("01")));
        return f;
    }

    // Gives each row as item:number:price:operation, in dataset order. The walk leaves the cursor
    // at the end, so a test must locate its row again before editing.
    static QStringList rows_of(rv::ClientDataset* ds)
    {
        QStringList out;
        for (ds->first(); !ds->eof(); ds->next())
            out << ds->findField(QStringLiteral("ITEM_NO"))->asString().trimmed() + u':'
                       + ds->findField(QStringLiteral("CHG_NUM"))->asString() + u':'
                       + ds->findField(QStringLiteral("PRICE"))->asString() + u':'
                       + ds->findField(QStringLiteral("CHG_OPR"))->asString().trimmed();
        return out;
    }
};

TEST_F(History, OnAndOffLeavesNothingToSave)
{
    TF_dbchild* f = change_form();
    ASSERT_NE(f, nullptr);
    ASSERT_NE(f->cur_table->chg_opr_field, nullptr);
    rv::ClientDataset* ds = f->dbc_m;
    const QStringList before = rows_of(ds);
    ASSERT_EQ(before, (QStringList{"P001:2:15.00:2", "P002:1:30.00:1"}));
    ASSERT_TRUE(f->show_change_history(true)) << rec.texts().join(u'|').toStdString();
    // The log row of P001 stands directly above its change, with an empty CHG_NUM and operation 4
    // instead of the logged 1. P002 gets no extra row, although the log has its number 5.
    EXPECT_EQ(rows_of(ds), (QStringList{"P001::10.50:4", "P001:2:15.00:2", "P002:1:30.00:1"}));
    EXPECT_TRUE(f->cur_table->chg_opr_field->items->contains(QStringLiteral("4=原始")));
    // Inserting the history row must not count as a change, or saving would write it to the table.
    EXPECT_EQ(ds->changeCount(), 0);
    ASSERT_TRUE(f->show_change_history(false));
    EXPECT_EQ(rows_of(ds), before);
    EXPECT_EQ(ds->changeCount(), 0);
    EXPECT_FALSE(f->cur_table->chg_opr_field->items->contains(QStringLiteral("4=原始")));

    // A pending edit of the user stays pending through both.
    ASSERT_TRUE(ds->locate(QStringLiteral("ITEM_NO"), QStringLiteral("P002")));
    set_edit_state(f, es_modify);
    ASSERT_TRUE(f->record_edit());
    // Edit is called only if record_edit left the dataset browsing; the field can be set only in
    // an editing state.
    if (ds->state() == rv::DatasetState::Browse)
        ds->edit();
    ds->findField(QStringLiteral("PRICE"))->setAsString(QStringLiteral("31"));
    ds->post();
    ASSERT_TRUE(f->show_change_history(true));
    ASSERT_TRUE(f->show_change_history(false));
    // The count is still exactly one: the history row added nothing, and removing it did not
    // discard the edit of P002 to 31.
    EXPECT_EQ(ds->changeCount(), 1);

    // The menu item follows its checked state.
    f->p_show_chgClick();
    EXPECT_TRUE(f->p_show_chg->isChecked());
    // Two changes plus the one logged predecessor make three rows.
    EXPECT_EQ(ds->recordCount(), 3);
    f->p_show_chgClick();
    EXPECT_FALSE(f->p_show_chg->isChecked());
    EXPECT_EQ(ds->recordCount(), 2);
}

TEST_F(History, NotWhileSortedOrEditing)
{
    TF_dbchild* f = change_form();
    rv::GridView* view = TF_dbchild::grid_view(f->cur_table->grid);
    ASSERT_NE(view, nullptr);
    // Sorting through the grid's model is what a click on a column header amounts to; the history
    // must then be refused with a message.
    view->model()->sortByColumn(0, Qt::DescendingOrder);
    EXPECT_FALSE(f->show_change_history(true));
    EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("在排序状态下不能做此操作,请选后，取消排序!!")});
    // Column -1 clears the sort, so the next refusal can come only from the open edit.
    view->model()->sortByColumn(-1, Qt::AscendingOrder);
    set_edit_state(f, es_modify);
    ASSERT_TRUE(f->record_edit());
    if (f->dbc_m->state() == rv::DatasetState::Browse)
        f->dbc_m->edit();
    EXPECT_FALSE(f->show_change_history(true));
    f->dbc_m->cancel();
    // The refused calls inserted no rows: the two changes are all there is.
    EXPECT_EQ(f->dbc_m->recordCount(), 2);
}

TEST_F(History, FavouritesKeepTheKeyAndRemark)
{
    TF_dbchild* f = change_form();
    ASSERT_TRUE(f->dbc_m->locate(QStringLiteral("ITEM_NO"), QStringLiteral("P001")));
    f->p_collectClick();
    EXPECT_EQ(rec.texts().last(), QStringLiteral("收藏成功!"));
    rv::SqlQuery q(&dm->morvi_erp);
    // The checks below read the fields by position, so they depend on this column order.
    q.setSql(QStringLiteral("select PARAMS, REMARK, USER_NO, PROGRAM_NO, TABLE_NO, REC_ID from CMSAD"));
    q.open();
    ASSERT_EQ(q.recordCount(), 1);
    // Both key values are quoted, the integer CHG_NUM too, and each field carries its table's
    // name.
    EXPECT_EQ(q.field(0)->asString(), QStringLiteral("DEMO_PRICE_CHG.ITEM_NO = 'P001' and DEMO_PRICE_CHG.CHG_NUM = '2'"));
    EXPECT_EQ(q.field(1)->asString(), QStringLiteral("单价 : 15.00")); // the missing field is left out
    EXPECT_EQ(q.field(2)->asString().trimmed(), QStringLiteral("admin"));
    EXPECT_EQ(q.field(3)->asString(), QStringLiteral("960"));
    EXPECT_EQ(q.field(4)->asString(), QStringLiteral("01"));
    // No key field has rec_id as its default value yet, so the row id stays null.
    EXPECT_TRUE(q.field(5)->isNull());
    q.close();

    // A key field that is the row id goes into rec_id as well; quotes are kept.
    f->get_field_property(QStringLiteral("01"), QStringLiteral("CHG_NUM"))->default_value = QStringLiteral("rec_id");
    // The doubled quote is SQL's way of writing one, so the stored item number is P'9.
    erp_exec(QStringLiteral("insert into DEMO_PRICE_CHG values ('P''9', 7, 1, '1')"));
    // The row was inserted past the dataset, which must read the table again before it can be
    // located.
    f->dbc_m->refresh();
    ASSERT_TRUE(f->dbc_m->locate(QStringLiteral("ITEM_NO"), QStringLiteral("P'9")));
    f->p_collectClick();
    // The condition kept in PARAMS has the quote doubled, as P''9. Inside this SQL literal each of
    // the two is doubled again, which gives four. The 7 is the row's CHG_NUM.
    EXPECT_EQ(dm->morvi_erp.scalar(QStringLiteral("select REC_ID from CMSAD where PARAMS like '%P''''9%'")).toString().trimmed(),
              QStringLiteral("7"));

    // Without key fields: refused.
    f->cur_table->key_fields->clear();
    // Drops the messages of the two successful favourites, so the refusal must be the only text
    // recorded.
    rec.calls.clear();
    f->p_collectClick();
    EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("此模块不支持收藏功能!")});
}

} // namespace
