/*
 * Runs the data module against real embedded databases and checks what ends up in them, from
 * connection errors and transactions to write-back through client datasets, fixed query texts and
 * teardown. The fixture tests each get a new TDm_Data, while the database files are shared by the
 * whole process, so tests delete the rows they commit. Results are mostly read back with count_in,
 * whose fresh attachment sees committed data only. A transaction spans several databases only
 * after the system and log connections have been listed; without that, start_trans covers just the
 * given connection, by default the business one.
 */
#include "test_dm_data_fixture.h"

#include "core/db_helpers.h"
#include "platform/sys/messages.h"

#include <QStringList>

using dmtest::DmTest;
using rv::db::Connection;
using rv::db::DbError;

namespace {

// Runs f and returns the message of either exception type. An empty string means that neither was
// thrown; an exception of another type passes through and fails the calling test.
QString db_error_of(const std::function<void()>& f)
{
    try {
        f();
    } catch (const DbError& e) {
        return e.message();
    } catch (const rv::DataError& e) {
        return e.message();
    }
    return QString();
}

} // namespace

// ---------------------------------------------------------------------------
// Connecting

TEST_F(DmTest, DbConnectReportsTheDriversTextAfterItsPrefix)
{
    // The path lies in the folder of the system database, so the folder exists and just the file
    // is missing.
    const QString missing = QDir(QFileInfo(dbs->sys).absolutePath()).filePath(QStringLiteral("none.fdb"));
    const QString err = db_connect(&dm->morvi_erp, QString(), missing, dmtest::db_user, dmtest::db_pwd);
    ASSERT_TRUE(err.startsWith(QStringLiteral("连接错误:"))) << err.toStdString();
    // The prefix alone would satisfy the check above; the greater length proves that the driver's
    // own text follows it.
    EXPECT_GT(err.size(), QStringLiteral("连接错误:").size());
    EXPECT_FALSE(dm->morvi_erp.connected());
    // Without a host the path is the whole database text.
    EXPECT_EQ(dm->morvi_erp.database(), missing);

    // With a host: host, colon, path (nothing listens on port 1).
    const QString err2 = db_connect(&dm->morvi_erp, QStringLiteral("127.0.0.1/1"), dbs->erp,
                                    dmtest::db_user, dmtest::db_pwd);
    EXPECT_TRUE(err2.startsWith(QStringLiteral("连接错误:"))) << err2.toStdString();
    // The database text stays set after a failed attempt, which lets the test check how it was put
    // together without a running server.
    EXPECT_EQ(dm->morvi_erp.database(), QStringLiteral("127.0.0.1/1:") + dbs->erp);
    // The configured server port joins the host.
    const QString err3 = db_connect(&dm->morvi_erp, QStringLiteral("127.0.0.1"), dbs->erp, dmtest::db_user,
                                    dmtest::db_pwd, 1);
    EXPECT_TRUE(err3.startsWith(QStringLiteral("连接错误:"))) << err3.toStdString();
    // The host now comes without a port and 1 is a separate argument, yet the text equals the one
    // from the attempt before: host, slash, port, colon, path.
    EXPECT_EQ(dm->morvi_erp.database(), QStringLiteral("127.0.0.1/1:") + dbs->erp);

    // An empty result means success. The same connection object has failed three times by now and
    // must still be usable.
    EXPECT_EQ(db_connect(&dm->morvi_erp, QString(), dbs->erp, dmtest::db_user, dmtest::db_pwd), QString());
    EXPECT_TRUE(dm->morvi_erp.connected());
    // A null connection also gives the empty string, so an empty result does not by itself prove
    // that something was connected.
    EXPECT_EQ(db_connect(nullptr, QString(), dbs->erp, dmtest::db_user, dmtest::db_pwd), QString());
}

TEST_F(DmTest, ConnectionsStartWithTheDefaultPasswordSetting)
{
    EXPECT_EQ(dm_default_db_password(), QStringLiteral("plumfroth"));
    EXPECT_EQ(dm->morvi_email.user(), QStringLiteral("sysdba"));
}

// ---------------------------------------------------------------------------
// Transactions

TEST_F(DmTest, StartTransRefusesWhileAListedConnectionIsBusy)
{
    // Puts the system and log connections on the list that start_trans covers; the log connection,
    // made busy next, is one of them.
    list_other_connections();
    dm->morvi_log.startTransaction();
    rv::msg::Recorder rec;
    TTransactionDesc desc;
    EXPECT_FALSE(dm->start_trans(desc));
    // The data module shows nothing: its caller says why.
    EXPECT_TRUE(rec.calls.empty());
    EXPECT_EQ(trans_busy_text(), QStringLiteral("请等待，系统正在事务处理之中..."));
    // A refusal is all or nothing: no idle connection may be left in a transaction that nobody
    // would end, and the descriptor keeps its id of 0.
    EXPECT_FALSE(dm->morvi_erp.inTransaction());
    EXPECT_FALSE(dm->morvi_sys.inTransaction());
    EXPECT_EQ(desc.TransactionID, 0u);
    // Ends the first obstacle, so that the next refusal can come from the business connection
    // alone.
    dm->morvi_log.rollback();

    // Busy business connection: refused the same way.
    dm->morvi_erp.startTransaction();
    EXPECT_FALSE(dm->start_trans(desc));
    EXPECT_TRUE(rec.calls.empty());
    EXPECT_FALSE(dm->morvi_sys.inTransaction());
    dm->morvi_erp.rollback();
}

TEST_F(DmTest, WithoutListedConnectionsOnlyTheGivenOneIsCovered)
{
    TTransactionDesc desc;
    ASSERT_TRUE(dm->start_trans(desc));
    // A successful start fills in the descriptor: the id goes from 0 to 1 on a new data module,
    // and the isolation level is read committed.
    EXPECT_EQ(desc.TransactionID, 1u);
    EXPECT_EQ(desc.IsolationLevel, TTransIsolationLevel::xilREADCOMMITTED);
    EXPECT_TRUE(dm->morvi_erp.inTransaction());
    EXPECT_FALSE(dm->morvi_sys.inTransaction());
    EXPECT_FALSE(dm->morvi_log.inTransaction());
    dm->morvi_erp.execute(QStringLiteral("insert into cmsnx (nx001, nx002) values ('T1', 'only')"));
    // The commit has to come before the count, because count_in opens its own attachment and would
    // not see the pending insert.
    dm->commit_trans(desc);
    EXPECT_FALSE(dm->morvi_erp.inTransaction());
    EXPECT_EQ(count_in(dbs->erp, QStringLiteral("select count(*) from cmsnx where nx002 = 'only'")), 1);
    dm->morvi_erp.execute(QStringLiteral("delete from cmsnx where nx002 = 'only'"));

    // A given connection other than the business one.
    ASSERT_TRUE(dm->start_trans(desc, &dm->morvi_sys));
    EXPECT_TRUE(dm->morvi_sys.inTransaction());
    EXPECT_FALSE(dm->morvi_erp.inTransaction());
    // The end call names the same connection as the start call, since leaving it out stands for
    // the business connection.
    dm->rollback_trans(desc, &dm->morvi_sys);
    EXPECT_FALSE(dm->morvi_sys.inTransaction());
}

// Extends the fixture so that one start_trans spans the business, system and log databases, and so
// that a test can make the last of them refuse its commit. The rows written here carry the mark
// 'DT' or 'dt', which lets counts() and TearDown find them without touching other data.
class DmDistributed : public DmTest {
protected:
    void SetUp() override
    {
        DmTest::SetUp();
        // Must follow the base SetUp, which clears the list and creates the module whose
        // connections are listed here.
        list_other_connections();
        // The log database refuses to commit while a row of veto exists; the
        // refusal comes only when the transaction commits.
        Connection& log = dm->morvi_log;
        // The database file outlives a single test, so the objects are created once and found
        // again later; a second create table would fail. Firebird stores unquoted names in upper
        // case, hence 'VETO' for the table created as veto.
        if (log.scalar(QStringLiteral("select count(*) from rdb$relations where rdb$relation_name = 'VETO'"))
                .toInt()
            == 0) {
            log.execute(QStringLiteral("create table veto (id integer)"));
            log.execute(QStringLiteral("create exception no_commit 'commit refused'"));
            // The trigger fires on commits in this database and stays quiet while veto is empty. A
            // row inserted by the committing transaction itself is visible to it, so a test can
            // arm the refusal inside the transaction it wants to fail.
            log.execute(QStringLiteral("create trigger veto_commit on transaction commit as begin "
                                       "if (exists(select 1 from veto)) then exception no_commit; end"));
        }
    }

    void TearDown() override
    {
        // Without a module there is no connection to clean up through, but the base TearDown must
        // still run to clear the list and free the globals.
        if (!dm) {
            DmTest::TearDown();
            return;
        }
        // The rows must go before the base TearDown destroys the module and its connections. Left
        // behind, they would spoil the counts of the next test, which expects to start from zero.
        dm->morvi_erp.execute(QStringLiteral("delete from cmsnx where nx001 = 'DT'"));
        dm->morvi_sys.execute(QStringLiteral("delete from p_select_width where sel_no = 'dt'"));
        dm->morvi_log.execute(QStringLiteral("delete from p_sys_logm where prc_nm = 'dt'"));
        DmTest::TearDown();
    }

    // Writes one row to each of the three databases. The number n merely tells the rows of
    // different calls apart; counts() ignores it and goes by the mark. Call it between start_trans
    // and the commit or rollback under test.
    void write_all(int n)
    {
        dm->morvi_erp.execute(QStringLiteral("insert into cmsnx (nx001, nx002) values ('DT', '%1')").arg(n));
        dm->morvi_sys.execute(QStringLiteral("insert into p_select_width (sys_id, program_no, sel_no, field_no, width) "
                                             "values (5, %1, 'dt', 'f', 10)")
                                  .arg(n));
        dm->morvi_log.execute(QStringLiteral("insert into p_sys_logm (log_id, prc_nm) values ('%1', 'dt')").arg(n));
    }

    // Returns the marked rows in the order business, system, log. Each number comes from a new
    // attachment, so rows of an open transaction are not counted: after a complete commit of one
    // write_all the result is 1, 1, 1.
    QList<int> counts() const
    {
        return {count_in(dbs->erp, QStringLiteral("select count(*) from cmsnx where nx001 = 'DT'")),
                count_in(dbs->sys, QStringLiteral("select count(*) from p_select_width where sel_no = 'dt'")),
                count_in(dbs->log, QStringLiteral("select count(*) from p_sys_logm where prc_nm = 'dt'"))};
    }
};

TEST_F(DmDistributed, CommitWritesEveryDatabase)
{
    TTransactionDesc desc;
    ASSERT_TRUE(dm->start_trans(desc));
    // start_trans was given no connection, yet the listed ones must have joined the business
    // connection.
    for (Connection* c : {&dm->morvi_erp, &dm->morvi_sys, &dm->morvi_log})
        EXPECT_TRUE(c->inTransaction());
    write_all(1);
    dm->commit_trans(desc);
    EXPECT_EQ(counts(), (QList<int>{1, 1, 1}));
}

TEST_F(DmDistributed, AFailureOnTheThirdDatabaseLeavesTheFirstTwoUnchanged)
{
    TTransactionDesc desc;
    ASSERT_TRUE(dm->start_trans(desc));
    write_all(2);
    // This insert belongs to the transaction being tested. The trigger therefore sees it at commit
    // time, after all the writes have succeeded, and the rollback takes it away again.
    dm->morvi_log.execute(QStringLiteral("insert into veto values (1)"));
    const QString err = db_error_of([&] { dm->commit_trans(desc); });
    // The text of the trigger's exception shows that the commit failed for the intended reason and
    // not because of an earlier statement.
    EXPECT_TRUE(err.contains(QStringLiteral("commit refused"))) << err.toStdString();
    EXPECT_EQ(counts(), (QList<int>{0, 0, 0}));
    // A failed commit must itself end the transaction on all three connections, before the caller
    // does any rollback. A connection left open would make the next start_trans refuse.
    for (Connection* c : {&dm->morvi_erp, &dm->morvi_sys, &dm->morvi_log})
        EXPECT_FALSE(c->inTransaction());

    // The caller's rollback after the failure is harmless, and the next
    // transaction starts.
    dm->rollback_trans(desc);
    // The veto row has to be gone, or the commit further down would be refused as well.
    EXPECT_EQ(count_in(dbs->log, QStringLiteral("select count(*) from veto")), 0);
    ASSERT_TRUE(dm->start_trans(desc));
    write_all(3);
    dm->commit_trans(desc);
    // Counts of 1 and not 2 show that the rows of write_all(2) did not slip in with the later
    // commit.
    EXPECT_EQ(counts(), (QList<int>{1, 1, 1}));
}

TEST_F(DmDistributed, RollbackUndoesEveryDatabase)
{
    TTransactionDesc desc;
    ASSERT_TRUE(dm->start_trans(desc));
    write_all(4);
    dm->rollback_trans(desc);
    for (Connection* c : {&dm->morvi_erp, &dm->morvi_sys, &dm->morvi_log})
        EXPECT_FALSE(c->inTransaction());
    // The state check above would also pass after a commit; the zero counts prove that the writes
    // were undone.
    EXPECT_EQ(counts(), (QList<int>{0, 0, 0}));
}

TEST_F(DmDistributed, ListedTwiceOrClosedConnectionsDoNotBreakTheTransaction)
{
    // A second login attempt lists the connections again; the HR connection
    // is listed but was closed since.
    list_other_connections();
    trans_connection_add(QStringLiteral("morvi_hrms"), &dm->morvi_hrms);
    // Five additions, two in SetUp and three here, must come down to three members: the business
    // connection first, although nobody listed it, then the open listed ones in order, each once.
    EXPECT_EQ(dm->trans_members(nullptr),
              (QList<Connection*>{&dm->morvi_erp, &dm->morvi_sys, &dm->morvi_log}));
    TTransactionDesc desc;
    ASSERT_TRUE(dm->start_trans(desc));
    write_all(5);
    dm->commit_trans(desc);
    EXPECT_EQ(counts(), (QList<int>{1, 1, 1}));
}

// ---------------------------------------------------------------------------
// Session id

TEST_F(DmTest, SetSessionIdRecordsTheConnectionId)
{
    dm->morvi_sys.execute(QStringLiteral("insert into p_users (sys_id, user_no, user_nm) values (5, 'u_sid', '会话')"));
    // These two globals pick the user row inserted above, so both must match it.
    cur_sys_id = QStringLiteral("5");
    cur_user_no = QStringLiteral("u_sid");
    rv::msg::Recorder rec;
    EXPECT_TRUE(dm->set_session_id());
    EXPECT_TRUE(rec.calls.isEmpty());
    // The id is that of the business connection, even though the user row holding it lives in the
    // system database.
    const qint64 id = dm->morvi_erp.scalar(QStringLiteral("select current_connection from rdb$database")).toLongLong();
    EXPECT_EQ(session_id, id);
    EXPECT_NE(session_id, 1);
    // count_in returns the first value of whatever query it gets; here that is the stored spid and
    // not a count.
    EXPECT_EQ(count_in(dbs->sys, QStringLiteral("select spid from p_users where user_no = 'u_sid'")), int(id));
    dm->morvi_sys.execute(QStringLiteral("delete from p_users where user_no = 'u_sid'"));
}

TEST_F(DmTest, SetSessionIdFailsForAnUnknownUser)
{
    cur_sys_id = QStringLiteral("5");
    // The quotes would alter the condition if the name were pasted into the statement. The update
    // has to look for this literal name, match no row, and show the name unchanged in its message.
    cur_user_no = QStringLiteral("n'or'1'='1");
    rv::msg::Recorder rec;
    EXPECT_FALSE(dm->set_session_id());
    ASSERT_EQ(rec.calls.size(), 1);
    EXPECT_EQ(rec.calls[0].text, QStringLiteral("更新用户属性失败,用户编号:n'or'1'='1"));
    EXPECT_EQ(rec.calls[0].kind, rv::msg::Kind::Error);
    EXPECT_EQ(rec.calls[0].buttons, rv::msg::Buttons::Yes);
}

// ---------------------------------------------------------------------------
// Small queries

TEST_F(DmTest, OpenCmsnuOpensTheSizesWhenTheTableExists)
{
    // The rows go in with nu002 descending, 2 before 1. Reading '39' first thus proves the sort
    // order of the query and not the order of insertion.
    dm->morvi_erp.execute(QStringLiteral("insert into cmsnu (nu001, nu002, nu004) values ('S1', 2, '40')"));
    dm->morvi_erp.execute(QStringLiteral("insert into cmsnu (nu001, nu002, nu004) values ('S1', 1, '39')"));
    EXPECT_TRUE(dm->open_cmsnu());
    ASSERT_TRUE(dm->dbs_cmsnu.active());
    ASSERT_EQ(dm->dbs_cmsnu.recordCount(), 2);
    dm->dbs_cmsnu.first();
    EXPECT_EQ(dm->dbs_cmsnu.fieldByName(QStringLiteral("nu004"))->asString(), QStringLiteral("39"));
    // dbs must be left closed, here as on the failing path in the next test.
    EXPECT_FALSE(dm->dbs.active());
    dm->dbs_cmsnu.close();
    dm->morvi_erp.execute(QStringLiteral("delete from cmsnu where nu001 = 'S1'"));
}

TEST_F(DmTest, OpenCmsnuWithoutTheTableLeavesItClosed)
{
    // Moves the business connection to the empty database, where the table cmsnu does not exist.
    ASSERT_EQ(db_connect(&dm->morvi_erp, QString(), dbs->plain, dmtest::db_user, dmtest::db_pwd), QString());
    // A missing table is no failure, so the result is still true. Callers have to ask
    // dbs_cmsnu.active() whether there are sizes to read.
    EXPECT_TRUE(dm->open_cmsnu());
    EXPECT_FALSE(dm->dbs_cmsnu.active());

    // No business connection at all: an error, reported as false.
    dm->morvi_erp.close();
    EXPECT_FALSE(dm->open_cmsnu());
    EXPECT_FALSE(dm->dbs.active());
}

TEST_F(DmTest, OpenSelectWidthReadsTheSystemsRowsAndWritesOnlyTheWidth)
{
    dm->morvi_sys.execute(QStringLiteral("insert into p_select_width values (7, 1, 'sel', 'f1', 80)"));
    dm->morvi_sys.execute(QStringLiteral("insert into p_select_width values (8, 1, 'sel', 'f1', 90)"));
    // Has to be set before the dataset is opened. The two rows differ in system and width, and the
    // record count of 1 shows that system 8 was filtered out.
    cur_sys_id = QStringLiteral("7");
    dm->open_select_width();
    ASSERT_EQ(dm->dbc_select_width.recordCount(), 1);
    rv::ClientDataset& w = dm->dbc_select_width;
    w.edit();
    w.fieldByName(QStringLiteral("width"))->setValue(120);
    // Changes a second field on purpose. The query below still finds the row under 'f1' with width
    // 120, so this edit was not written while the width was.
    w.fieldByName(QStringLiteral("field_no"))->setValue(QStringLiteral("f9"));
    w.post();
    EXPECT_EQ(w.applyUpdates(), 1);
    EXPECT_EQ(count_in(dbs->sys, QStringLiteral("select width from p_select_width where sys_id = 7 and field_no = 'f1'")),
              120);
    dm->morvi_sys.execute(QStringLiteral("delete from p_select_width where sel_no = 'sel'"));
}

TEST_F(DmTest, ProvidersWriteToTheTablesTheirHandlersName)
{
    rv::ClientDataset& ck = dm->dbc_check;
    // The parameters must be set before open. They match no row, but the empty dataset still has
    // its fields, which the checks and the append rely on.
    ck.params().setValue(QStringLiteral("check_id"), 1);
    ck.params().setValue(QStringLiteral("bill_type"), QStringLiteral("SA"));
    ck.params().setValue(QStringLiteral("bill_no"), QStringLiteral("B001"));
    ck.params().setValue(QStringLiteral("rec_id"), QStringLiteral("01"));
    ck.open();
    EXPECT_TRUE(ck.isEmpty());
    EXPECT_TRUE(ck.fieldByName(QStringLiteral("CK008"))->required());
    ck.append();
    ck.fieldByName(QStringLiteral("CK001"))->setValue(1);
    ck.fieldByName(QStringLiteral("CK002"))->setValue(QStringLiteral("SA"));
    ck.fieldByName(QStringLiteral("CK003"))->setValue(QStringLiteral("B001"));
    ck.fieldByName(QStringLiteral("CK004"))->setValue(QStringLiteral("01"));
    ck.fieldByName(QStringLiteral("CK008"))->setValue(QStringLiteral("Y"));
    ck.post();
    // post only completes the record in the client dataset; applyUpdates carries it to the table,
    // and one new record yields 1.
    EXPECT_EQ(ck.applyUpdates(), 1);
    EXPECT_EQ(count_in(dbs->erp, QStringLiteral("select count(*) from cmsck where ck003 = 'B001'")), 1);

    dm->dbc_barcode.open();
    dm->dbc_barcode.append();
    dm->dbc_barcode.fieldByName(QStringLiteral("NP001"))->setValue(QStringLiteral("01"));
    dm->dbc_barcode.fieldByName(QStringLiteral("NP002"))->setValue(QStringLiteral("条码001"));
    dm->dbc_barcode.post();
    EXPECT_EQ(dm->dbc_barcode.applyUpdates(), 1);
    EXPECT_EQ(count_in(dbs->erp, QStringLiteral("select count(*) from cmsnp where np002 = '条码001'")), 1);

    EXPECT_EQ(dm->prd_check.tableName(), QStringLiteral("CMSCK"));
    EXPECT_EQ(dm->prd_field_nm.tableName(), QStringLiteral("CMSCK"));
    EXPECT_EQ(dm->prd_cmsnx.tableName(), QStringLiteral("CMSNX"));
    EXPECT_EQ(dm->prd_program_extend.tableName(), QStringLiteral("p_program_extend"));
    EXPECT_EQ(dm->prd_param_ext.tableName(), QStringLiteral("p_program_param_ext"));

    dm->morvi_erp.execute(QStringLiteral("delete from cmsck where ck003 = 'B001'"));
    dm->morvi_erp.execute(QStringLiteral("delete from cmsnp where np002 = '条码001'"));
}

// ---------------------------------------------------------------------------
// Fixed texts

TEST_F(DmTest, FixedTextsPrepareAgainstTheSchema)
{
    // One fixed query text with the database that has its tables and its parameter names in order
    // of appearance, repeated names included.
    struct Case {
        rv::SqlQuery* query;
        Connection* db; // where the schema has the table
        QStringList params;
    };
    const QStringList sp{QStringLiteral("sys_id"), QStringLiteral("program_no")};
    const std::vector<Case> cases{
        {&dm->ado_user_purview, &dm->morvi_sys, {"sys_id", "user_no", "program_no"}},
        {&dm->dbs_extend_purview, &dm->morvi_sys, {"USER_NO", "SYS_ID", "program_no"}},
        {&dm->dbs_check_purview, &dm->morvi_sys, {"sys_id", "user_no", "sys_id", "program_no"}},
        {&dm->dbs_fgroup_purview, &dm->morvi_sys, {"user_no", "sys_id", "program_no", "table_no"}},
        {&dm->dbs_rang_purview, &dm->morvi_sys, {"sys_id", "program_no", "table_no", "user_no"}},
        {&dm->ado_field_property, &dm->morvi_sys, {"sys_id", "table_no", "program_no"}},
        {&dm->dbs_field_nm, &dm->morvi_sys, {"sys_id", "program_no", "table_no"}},
        {&dm->dbs_param_ext, &dm->morvi_sys,
         {"sys_id", "user_no", "program_no", "extend_no", "param_no1", "param_no2"}},
        {&dm->dbs_select_width, &dm->morvi_sys, {"sys_id"}},
        {&dm->dbs_check, &dm->morvi_erp, {"check_id", "bill_type", "bill_no", "rec_id"}},
        {&dm->dbs_barcode, &dm->morvi_erp, {}},
        {&dm->dbs_cmsnx, &dm->morvi_erp, {"nx001", "nx002"}},
        {&dm->dbs_cmsnu, &dm->morvi_erp, {}},
        // The program tables are kept in the system database's schema.
        {&dm->dbs_program_extend, &dm->morvi_sys, sp},
        {&dm->dbs_program_param, &dm->morvi_sys, sp},
    };
    for (const Case& c : cases) {
        // Prepares a copy of the text on the chosen database, leaving the module's own query
        // untouched. That makes it possible to check the program tables against the system
        // database.
        rv::SqlQuery q(c.db);
        q.setSql(c.query->sql());
        EXPECT_NO_THROW(q.prepare()) << c.query->objectName().toStdString();
        QStringList names;
        for (const rv::db::Param& p : c.query->params())
            names << p.name;
        // Order, case and repetition all count: dbs_check_purview must list sys_id twice, and
        // dbs_extend_purview has two names in upper case.
        EXPECT_EQ(names, c.params) << c.query->objectName().toStdString();
    }
    // A few texts byte for byte, where line breaks and tabs matter.
    EXPECT_EQ(dm->dbs_cmsnu.sql(), QStringLiteral("select * from cmsnu\r\norder by nu001,nu002"));
    EXPECT_EQ(dm->ado_user_purview.sql(),
              QStringLiteral("select * from p_purview\r\nwhere SYS_ID =  :sys_id\r\n     and USER_NO =:user_no\r\n     and PROGRAM_NO =:program_no"));
    EXPECT_EQ(dm->dbs_fgroup_purview.sql().count(QStringLiteral("\r\n\t     ")), 8);
    EXPECT_TRUE(dm->dbs_check_purview.sql().endsWith(QStringLiteral("A.ord_no\r\n")));
    // The client datasets carry the parameters of their queries.
    EXPECT_EQ(dm->dbc_check_purview.params().count(), 4);
    EXPECT_EQ(dm->dbc_param_ext.indexFieldNames(), QStringLiteral("sort_no"));
}

// ---------------------------------------------------------------------------
// After-disconnect handler and facets

TEST_F(DmTest, AfterDisconnectClosesTheMainWindowOnlyOnRequest)
{
    int closed = 0;
    // The callback refers to a local variable that is gone when TearDown destroys the module. By
    // then the request has been used up, so the callback is not run again.
    dm->close_main_window = [&] { ++closed; };

    // Lost or closed for any other reason: nothing.
    dm->morvi_erp.close();
    EXPECT_EQ(closed, 0);

    // The connection must be open again, or the next close would cause no disconnect and the
    // handler would not run.
    dmtest::DmTest::connect(dm->morvi_erp, dbs->erp);
    dm->set_close_main_on_disconnect(true);
    dm->morvi_erp.close();
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(dm->close_main_on_disconnect_set());

    // The flag is consumed: a later disconnect does nothing.
    dm->morvi_sys.close();
    EXPECT_EQ(closed, 1);
}

namespace {

// A facet as the later files add them.
struct Probe : TDm_part {
    explicit Probe(TDm_Data& d) : dm(d) { ++made; }
    // Records whether the business connection was still open when the facet went. The result is
    // static because the object no longer exists when the test reads it.
    ~Probe() override { erp_open_at_destruction = dm.morvi_erp.connected(); }
    TDm_Data& dm;
    static inline int made = 0;
    static inline bool erp_open_at_destruction = false;
};

} // namespace

TEST_F(DmTest, FacetsAreMadeOnceAndGoBeforeTheConnections)
{
    // The counter is static and keeps its value when the test is repeated in the same process.
    Probe::made = 0;
    EXPECT_FALSE(dm->has_part<Probe>());
    Probe& a = dm->part<Probe>();
    Probe& b = dm->part<Probe>();
    EXPECT_EQ(&a, &b);
    EXPECT_EQ(Probe::made, 1);
    EXPECT_TRUE(dm->has_part<Probe>());

    int closed = 0;
    dm->close_main_window = [&] { ++closed; };
    // Requests closing the window just before destruction. Without this request the callback would
    // stay silent anyway, and the count of 0 below would prove nothing.
    dm->set_close_main_on_disconnect(true);
    // Destroys the module early so that the effects can be checked; the reset in TearDown then
    // finds nothing to do.
    dm.reset();
    EXPECT_TRUE(Probe::erp_open_at_destruction);
    // The main window is gone at process end: destruction does not call it.
    EXPECT_EQ(closed, 0);
}

// Works without the fixture, because the global pointer itself is under test and must be null at
// the start.
TEST(DmInstance, CreateAndFree)
{
    EXPECT_EQ(Dm_Data, nullptr);
    TDm_Data* a = dm_data_create();
    EXPECT_EQ(Dm_Data, a);
    // A second create returns the existing module. Creations are not counted, so the single free
    // below is enough to clear the pointer.
    EXPECT_EQ(dm_data_create(), a);
    dm_data_free();
    EXPECT_EQ(Dm_Data, nullptr);
}
