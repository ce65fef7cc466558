// The data module's script wrappers over a real business database: nested
// calls with output parameters, stacked error texts, the read-only guard
// (and the read-only transactions below it), and the manager rights caches.

#include "test_object_store_fixture.h"

#include "script/db_backend.h"

#include "platform/data/clientdataset.h"
#include "platform/data/field.h"

using objtest::EngineDbTest;

namespace {

// Reads from the shared parameter list of Dm_Data->prc, so the value is that of the latest run_prc
// and is lost with the next preparation. Names carry their "@".
QString param_text(const QString& name) { return Dm_Data->prc.paramByName(name).asString(); }

} // namespace

class WrapperTest : public EngineDbTest {
protected:
    // Stores two procedures that call each other across one level. p_calc overwrites its own input
    // @b when it is null, passes @sum on to p_add as an output, and builds @note from what comes
    // back. With @a = 1.25 and @b null this gives 1.25 + 100 = 101.25 and the note "合计=101.25".
    void put_calc()
    {
        put(QStringLiteral("p_add"),
            QStringLiteral("create procedure p_add (@x numeric(10,2), @y numeric(10,2), @s numeric(10,2) output) as\n"
                           "set @s = @x + @y"));
        put(QStringLiteral("p_calc"),
            QStringLiteral("create procedure p_calc (@a numeric(10,2), @b numeric(10,2), @sum numeric(10,2) output,\n"
                           "  @note varchar(20) output) as\n"
                           "set @b = isnull(@b, 100)\n"
                           "exec p_add @a, @b, @sum output\n"
                           "set @note = '合计=' + cast(@sum as varchar(20))"));
    }
};

TEST_F(WrapperTest, NestedCallsHandOutputParametersBackThroughTheProcedureList)
{
    put_calc();
    rvs::Tfun_rec* f = prepare_prc(QStringLiteral("calc"), QStringLiteral("p_calc"));
    ASSERT_NE(f, nullptr);
    // This reference is kept over the second preparation below, which refills the same list object
    // instead of making a new one.
    rv::db::Params& list = Dm_Data->prc.params();
    // The count must hold before the entries are read by index, hence ASSERT.
    ASSERT_EQ(list.count(), 4);
    EXPECT_EQ(list[0].name.toStdString(), "@a");
    EXPECT_EQ(list[0].direction, rv::db::ParamDirection::Input);
    EXPECT_EQ(list[2].name.toStdString(), "@sum");
    EXPECT_EQ(list[2].direction, rv::db::ParamDirection::Output);
    EXPECT_EQ(list[3].direction, rv::db::ParamDirection::Output);

    list.byName(QStringLiteral("@a")).setValue(QStringLiteral("1.25"));
    list.byName(QStringLiteral("@b")).setValue(QString()); // empty text: null
    run_prc(f);
    EXPECT_EQ(param_text(QStringLiteral("@sum")).toStdString(), "101.25");
    EXPECT_EQ(param_text(QStringLiteral("@note")).toStdString(), "合计=101.25");
    // @b is declared as an input, yet the value the procedure gave it is handed back: the null
    // became 100.
    EXPECT_EQ(param_text(QStringLiteral("@b")).toStdString(), "100");

    // the next preparation refills the list; the entry is the cached one
    EXPECT_EQ(prepare_prc(QStringLiteral("calc"), QStringLiteral("P_CALC")), f);
    list.byName(QStringLiteral("@a")).setValue(QStringLiteral("2"));
    list.byName(QStringLiteral("@b")).setValue(QStringLiteral("3.5"));
    run_prc(f);
    // 2 + 3.5 = 5.5: nothing of the first run, neither its values nor the default of 100, carries
    // over.
    EXPECT_EQ(param_text(QStringLiteral("@sum")).toStdString(), "5.5");

    // a built-in name has nothing to prepare
    EXPECT_EQ(prepare_prc(QStringLiteral("t"), QStringLiteral("isnull")), nullptr);
}

TEST_F(WrapperTest, ErrorTextsStackThroughTwoLevels)
{
    // The line breaks in these sources matter, because the expected text names the line of each
    // failing statement: 3 in p_bad, 3 in p_mid and 2 in p_top.
    put(QStringLiteral("p_bad"), QStringLiteral("create procedure p_bad as\ndeclare @i int\nset @i = 'x'"));
    put(QStringLiteral("p_mid"), QStringLiteral("create procedure p_mid as\nprint 'mid'\nexec p_bad"));
    put(QStringLiteral("p_top"), QStringLiteral("create procedure p_top as\nexec p_mid"));
    rvs::Tfun_rec* f = prepare_prc(QStringLiteral("top"), QStringLiteral("p_top"));
    ASSERT_NE(f, nullptr);
    QString text;
    try {
        run_prc(f);
    } catch (const rvs::ScriptError& e) {
        text = e.text();
    }
    // one line per level: the run's entry, the failing statement of each
    // object with the callee's name and "." once in front, then the innermost
    // message
    EXPECT_EQ(text.toStdString(), "p_top \r\n"
                                  "p_top 第2行\r\n"
                                  "p_mid.p_mid 第3行\r\n"
                                  "p_bad.p_bad 第3行\r\n"
                                  "无法把字符:x转换成整数");
    // The callee's name is put in front once while the error climbs. A second prefix, added on the
    // way through p_top, would raise this count to 2.
    EXPECT_EQ(f->object->error_text.count(QStringLiteral("p_bad.")), 1);
    // the object stays usable
    put(QStringLiteral("p_bad"), QStringLiteral("create procedure p_bad as print 'fixed'"), QStringLiteral("2"));
    // The entry of p_top is still the same one although p_bad, two levels below, has a new source
    // and a new stamp. The changed callee is picked up by the run.
    EXPECT_EQ(prepare_prc(QStringLiteral("top"), QStringLiteral("p_top")), f);
    // The failed run had already printed "mid" before it reached p_bad, so the lines are cleared
    // to leave those of the second run.
    sink.lines.clear();
    run_prc(f);
    EXPECT_EQ(sink.lines.join('|').toStdString(), "mid|fixed");
}

TEST_F(WrapperTest, PrepareFunReusesTheSlotUntilTheStampChanges)
{
    put_calc();
    rvs::Tfun_rec* slot = nullptr;
    // The slot goes in as null and comes back holding the compiled entry. Later calls receive the
    // same slot and decide whether it can be kept.
    rv::db::Params* list = prepare_fun(QStringLiteral("f"), QString(), QStringLiteral("p_calc"), &slot);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(list->count(), 4);
    // The generation tells a recompilation from a reuse even where the entry's address stays the
    // same. It is unchanged after the second call and different once the stamp is "9".
    const auto gen = slot->object->generation;
    EXPECT_EQ(prepare_fun(QStringLiteral("f"), QString(), QStringLiteral("p_calc"), &slot), list);
    EXPECT_EQ(slot->object->generation, gen);

    (*list)[0].setValue(QStringLiteral("4"));
    (*list)[1].setValue(QStringLiteral("6"));
    EXPECT_EQ(run_fun(list, slot), nullptr); // the run opened no result set
    // 4 + 6 = 10, read from the list itself: run_fun writes the outputs back into the list it was
    // given, not into Dm_Data->prc.
    EXPECT_EQ(list->byName(QStringLiteral("@sum")).asString().toStdString(), "10");

    // The new source has two parameters instead of four, so a list left over from the old version
    // would be noticed by its count.
    put(QStringLiteral("p_calc"),
        QStringLiteral("create procedure p_calc (@a int, @sum int output) as set @sum = @a * 2"),
        QStringLiteral("9"));
    // From here on list2 is used. The list fetched before the change describes the old parameters
    // and should not be read again.
    rv::db::Params* list2 = prepare_fun(QStringLiteral("f"), QString(), QStringLiteral("p_calc"), &slot);
    ASSERT_NE(list2, nullptr);
    EXPECT_EQ(list2->count(), 2);
    EXPECT_NE(slot->object->generation, gen);

    // a slot for a source text keeps its own entry
    rvs::Tfun_rec* text_slot = nullptr;
    rv::db::Params* l3 = prepare_fun(QStringLiteral("t"), QStringLiteral("print 'x'"), QString(), &text_slot);
    ASSERT_NE(l3, nullptr);
    EXPECT_EQ(l3->count(), 0);
    EXPECT_EQ(prepare_fun(QStringLiteral("t"), QStringLiteral("print 'x'"), QString(), &text_slot), l3);
    // Without a name or a text the call falls back on what the slot holds: a filled slot answers
    // with its own list, an empty one with null.
    EXPECT_EQ(prepare_fun(QStringLiteral("t"), QString(), QString(), &slot), list2);
    rvs::Tfun_rec* none = nullptr;
    EXPECT_EQ(prepare_fun(QStringLiteral("t"), QString(), QString(), &none), nullptr);
    rvs::fun_free(text_slot);
}

TEST_F(WrapperTest, RunFunReturnsTheLastPlainResultSet)
{
    // The backend is a local object, so it has to be detached again before the test returns.
    rvs::DbBackend backend;
    rvs::set_script_db(&backend);
    put(QStringLiteral("p_a"), QStringLiteral("print 1"));
    put(QStringLiteral("p_b"), QStringLiteral("print 2"));
    rvs::Tfun_rec* slot = nullptr;
    // The two selects differ in size so that the count shows which one came back: the first finds
    // p_b alone, the second both objects. The first also proves that a declared variable reaches
    // the query.
    rv::db::Params* list = prepare_fun(
        QStringLiteral("q"),
        QStringLiteral("declare @n varchar(20)\nset @n = 'p_b'\n"
                       "select obj_name from p_object where obj_name = @n\n"
                       "select obj_name, flag from p_object order by obj_name"),
        QString(), &slot);
    ASSERT_NE(list, nullptr);
    rv::ClientDataset* ds = run_fun(list, slot);
    ASSERT_NE(ds, nullptr);
    EXPECT_EQ(ds->recordCount(), 2);
    ds->first();
    // trimmed() keeps blank padding of the column out of the comparison.
    EXPECT_EQ(ds->fieldByName(QStringLiteral("obj_name"))->asString().trimmed().toStdString(), "p_a");
    rvs::fun_free(slot);
    rvs::set_script_db(nullptr);
}

TEST_F(WrapperTest, RunFunOffersTheResultOfExecSql)
{
    rvs::DbBackend backend;
    rvs::set_script_db(&backend);
    put(QStringLiteral("p_a"), QStringLiteral("print 1"));
    put(QStringLiteral("p_b"), QStringLiteral("print 2"));
    put(QStringLiteral("x_c"), QStringLiteral("print 3"));
    rvs::Tfun_rec* slot = nullptr;
    // The second argument of exec_sql fills :p. The pattern 'p_%' matches p_a and p_b but not x_c,
    // so 2 records can come from exec_sql alone; the plain select before it would give 3.
    rv::db::Params* list = prepare_fun(
        QStringLiteral("q"),
        QStringLiteral("select obj_name from p_object\n"
                       "exec exec_sql 'select obj_name, flag from p_object where obj_name like :p order by obj_name', "
                       "'p_%'"),
        QString(), &slot);
    ASSERT_NE(list, nullptr);
    rv::ClientDataset* ds = run_fun(list, slot);
    ASSERT_NE(ds, nullptr);
    EXPECT_EQ(ds->recordCount(), 2);
    ds->first();
    EXPECT_EQ(ds->fieldByName(QStringLiteral("obj_name"))->asString().trimmed().toStdString(), "p_a");
    ds->next();
    EXPECT_EQ(ds->fieldByName(QStringLiteral("obj_name"))->asString().trimmed().toStdString(), "p_b");
    rvs::fun_free(slot);

    // a plain select after it is the newer result
    slot = nullptr;
    list = prepare_fun(QStringLiteral("q"),
                       QStringLiteral("exec exec_sql 'select obj_name from p_object'\n"
                                      "select obj_name from p_object where obj_name = 'x_c'"),
                       QString(), &slot);
    ASSERT_NE(list, nullptr);
    ds = run_fun(list, slot);
    ASSERT_NE(ds, nullptr);
    // One record means the later select won; the exec_sql result before it has three.
    EXPECT_EQ(ds->recordCount(), 1);
    rvs::fun_free(slot);

    // a command through exec_sql opens no result
    slot = nullptr;
    // Setting flag to itself is a real write that leaves the stored objects as they were.
    list = prepare_fun(QStringLiteral("q"), QStringLiteral("exec exec_sql 'update p_object set flag = flag'"),
                       QString(), &slot);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(run_fun(list, slot), nullptr);
    rvs::fun_free(slot);
    rvs::set_script_db(nullptr);
}

TEST_F(WrapperTest, ReadOnlyDatabaseRefusesScriptsAndWrites)
{
    put_calc();
    // Set after put_calc, because storing the two procedures is itself a write.
    db_read_only = true;
    // Catches the message boxes, so the refusals can be counted and compared.
    rv::msg::Recorder rec;
    rvs::Tfun_rec* slot = nullptr;
    // Two rounds with two refusals each must give 4 messages: a refusal is reported again every
    // time and not just once.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(prepare_prc(QStringLiteral("calc"), QStringLiteral("p_calc")), nullptr);
        EXPECT_EQ(prepare_fun(QStringLiteral("f"), QStringLiteral("print 1"), QString(), &slot), nullptr);
    }
    EXPECT_EQ(slot, nullptr);
    ASSERT_EQ(rec.calls.size(), 4);
    for (const rv::msg::Call& c : rec.calls) {
        EXPECT_EQ(c.kind, rv::msg::Kind::Error);
        EXPECT_EQ(c.buttons, rv::msg::Buttons::Yes);
        EXPECT_EQ(c.text.toStdString(), "当前数据库为只读模块,不进行相关操作!");
    }
    // nothing was compiled
    EXPECT_EQ(rvs::fun_find(&Dm_Data->morvi_erp, QStringLiteral("p_calc")), nullptr);

    // reading still works; writing fails below the wrappers, also from a
    // script that did not come through them
    EXPECT_TRUE(Dm_Data->morvi_erp.readOnly());
    EXPECT_EQ(Dm_Data->morvi_erp.scalar(QStringLiteral("select count(*) from p_object")).toInt(), 2);
    EXPECT_THROW(Dm_Data->morvi_erp.execute(QStringLiteral("delete from p_object")), rv::db::DbError);
    // run returns the script's error as text instead of throwing, so the refusal is looked for in
    // the output.
    std::string out = run("exec_cmd('delete from p_object')");
    EXPECT_NE(out.find("read-only"), std::string::npos) << out;
    // A transaction opened by hand must refuse writes too, not just the one execute uses on its
    // own. It is still open after the error and is ended by the rollback.
    Dm_Data->morvi_erp.startTransaction();
    EXPECT_THROW(Dm_Data->morvi_erp.execute(QStringLiteral("update p_object set flag = '5'")), rv::db::DbError);
    Dm_Data->morvi_erp.rollback();
    EXPECT_EQ(Dm_Data->morvi_erp.scalar(QStringLiteral("select count(*) from p_object")).toInt(), 2);

    // Both levels have to be released: the wrappers must prepare again and the connection must
    // accept the update, which touches one row.
    db_read_only = false;
    dm_apply_read_only();
    EXPECT_NE(prepare_prc(QStringLiteral("calc"), QStringLiteral("p_calc")), nullptr);
    EXPECT_EQ(Dm_Data->morvi_erp.execute(QStringLiteral("update p_object set flag = '5' where obj_name = 'p_add'")), 1);
}

TEST_F(WrapperTest, ManagerRightsCachesFollowTheAdministeredSystem)
{
    rv::db::Connection& sys = Dm_Data->morvi_sys;
    // The tables are emptied first, since the record counts below rest on the rows inserted here.
    sys.execute(QStringLiteral("delete from p_user_opr"));
    sys.execute(QStringLiteral("delete from p_purview"));
    // The rows separate the two filters. System 01 with manager M1 has U1 and U2; U3 differs in
    // the system and U4 in the manager, so ignoring either condition would give 3 instead of 2.
    sys.execute(QStringLiteral("insert into p_user_opr (sys_id, manager_no, user_no) values ('01', 'M1', 'U1')"));
    sys.execute(QStringLiteral("insert into p_user_opr (sys_id, manager_no, user_no) values ('01', 'M1', 'U2')"));
    sys.execute(QStringLiteral("insert into p_user_opr (sys_id, manager_no, user_no) values ('02', 'M1', 'U3')"));
    sys.execute(QStringLiteral("insert into p_user_opr (sys_id, manager_no, user_no) values ('01', 'M2', 'U4')"));
    sys.execute(QStringLiteral("insert into p_purview (sys_id, user_no, program_no, can_show) values ('01', 'M1', '1001', 'Y')"));
    cur_database_no = QStringLiteral("01");
    cur_manager_no = QStringLiteral("M1");

    cur_is_admin = true;
    // For an administrator nothing is loaded: the caches stay closed, which is different from open
    // and empty.
    load_manager_purview();
    TDm_manager_rights& r = Dm_Data->part<TDm_manager_rights>();
    EXPECT_FALSE(r.dbc_user_opr.active());
    EXPECT_FALSE(r.dbc_manager_database.active());

    cur_is_admin = false;
    load_manager_purview();
    // All of them must be open even without rows, as dbc_user_roles is with its 0 records, so that
    // callers can search them without asking first.
    for (rv::ClientDataset* ds : {&r.dbc_user_opr, &r.dbc_user_roles, &r.dbc_manager_purview, &r.dbc_manager_check,
                                  &r.dbc_manager_extend, &r.dbc_manager_rang, &r.dbc_manager_fgroup,
                                  &r.dbc_manager_bill, &r.dbc_manager_database})
        EXPECT_TRUE(ds->active()) << ds->objectName().toStdString();
    EXPECT_EQ(r.dbc_user_opr.recordCount(), 2);
    EXPECT_EQ(r.dbc_manager_purview.recordCount(), 1);
    EXPECT_EQ(r.dbc_user_roles.recordCount(), 0);

    // Changing the system number has no effect on the caches by itself; they follow with the next
    // load. The counts of 1 and 0 show that the old rows are replaced and not added to.
    cur_database_no = QStringLiteral("02");
    load_manager_purview();
    EXPECT_EQ(r.dbc_user_opr.recordCount(), 1);
    EXPECT_EQ(r.dbc_manager_purview.recordCount(), 0);
}

TEST_F(WrapperTest, DemoObjectsRunOnTheDemoBusinessDatabase)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("demo.fdb"));
    // The demo rows go into tables that business.sql creates, so the order of the two scripts
    // matters.
    testsupport::create_schema_db(path, {QStringLiteral("business.sql"), QStringLiteral("demo_business.sql")});
    // The fixture's own database is let go before the same connection is opened on the demo file.
    Dm_Data->morvi_erp.close();
    testsupport::connect(Dm_Data->morvi_erp, path);
    rvs::DbBackend backend;
    rvs::set_script_db(&backend);

    rvs::Tfun_rec* f = prepare_prc(QStringLiteral("合计"), QStringLiteral("p_demo_order_total"));
    ASSERT_NE(f, nullptr);
    Dm_Data->prc.paramByName(QStringLiteral("@doc_no")).setValue(QStringLiteral("SO260001"));
    sink.lines.clear();
    run_prc(f);
    EXPECT_EQ(param_text(QStringLiteral("@total")).toStdString(), "4920");
    EXPECT_EQ(param_text(QStringLiteral("@rows")).toStdString(), "2");
    EXPECT_EQ(sink.lines.join('|').toStdString(), "合计:4920");

    f = prepare_prc(QStringLiteral("审核"), QStringLiteral("p_demo_check_order"));
    ASSERT_NE(f, nullptr);
    Dm_Data->prc.paramByName(QStringLiteral("@doc_no")).setValue(QStringLiteral("SO260001"));
    run_prc(f);
    EXPECT_EQ(param_text(QStringLiteral("@cust_nm")).toStdString(), "华南贸易有限公司");
    // The same prepared entry is run a second time with just the document number changed; no new
    // preparation is needed in between.
    Dm_Data->prc.paramByName(QStringLiteral("@doc_no")).setValue(QStringLiteral("NONE"));
    try {
        run_prc(f);
        ADD_FAILURE() << "an order without lines passed";
    } catch (const rvs::ScriptError& e) {
        // The call levels with their line numbers stand in front of the message, so the end of the
        // text is compared.
        EXPECT_TRUE(e.text().endsWith(QStringLiteral("单据没有明细,不能审核!"))) << e.text().toStdString();
    }
    // The engine is shut down while the local backend still exists, then the pointer to it is
    // cleared.
    rvs::engine_shutdown();
    rvs::set_script_db(nullptr);
}
