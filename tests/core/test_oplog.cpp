#include "support/schema_db.h"

#include "core/dm_data.h"
#include "core/globals.h"
#include "core/oplog.h"
#include "tools/schema_loader/schema_loader.h"
#include "platform/data/clientdataset.h"
#include "platform/data/sqlquery.h"
#include "platform/db/connection.h"
#include "platform/sys/error.h"
#include "support/log_widths.h"
#include "support/long_steps.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <vector>

#include <sys/resource.h>

namespace {

using rv::FieldType;


// Every row of a query as texts; NULL shows as "<null>", CHAR padding trimmed.
QList<QStringList> rows(rv::db::Connection& c, const QString& sql)
{
    QList<QStringList> out;
    rv::db::Statement st(&c);
    st.setSql(sql);
    st.execute();
    while (st.fetch()) {
        QStringList r;
        for (int i = 0; i < st.columnCount(); ++i) {
            const QVariant v = st.value(i);
            if (!v.isValid() || v.isNull())
                r << QStringLiteral("<null>");
            else if (v.typeId() == QMetaType::QDate)
                r << v.toDate().toString(QStringLiteral("yyyy-MM-dd"));
            else
                r << v.toString().trimmed();
        }
        out << r;
    }
    return out;
}

int count(rv::db::Connection& c, const QString& table)
{
    return c.scalar(QStringLiteral("SELECT COUNT(*) FROM ") + table).toInt();
}

class OplogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        globals_init();
        cur_sys_id = "5";
        cur_database_no = "01";
        cur_user_no = "U01";
        cur_user_nm = QStringLiteral("张三");
        cur_host_ip = "10.0.0.8";
        cur_host_name = "pc-8";
        cur_log_level = 3;
        log_clock = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 998));
        session_clock = QDateTime(QDate(2026, 3, 4), QTime(10, 0, 0));
        audit_columns = QStringList{"creator", "MODI_DATE"};
    }
    void TearDown() override { globals_free(); }

    void open_log()
    {
        testsupport::connect(dm.morvi_log, testsupport::create_schema_db(dir.filePath("log.fdb"), {"log.sql"}));
    }

    // A document table with its rows fetched (no pending changes).
    void make_document()
    {
        doc.addFieldDef("REC_ID", FieldType::Integer);
        doc.addFieldDef("BILL_TYPE", FieldType::String, 4);
        doc.addFieldDef("BILL_NO", FieldType::String, 20);
        doc.addFieldDef("ITEM_NM", FieldType::String, 40);
        doc.addFieldDef("QTY", FieldType::Decimal, 0, false, 2);
        doc.addFieldDef("MEMO", FieldType::Memo);
        doc.addFieldDef("PIC", FieldType::Blob);
        doc.addFieldDef("USER_PWD", FieldType::String, 40);
        doc.addFieldDef("CREATOR", FieldType::String, 10);
        doc.createDataSet();
        doc.fieldByName("REC_ID")->setProviderFlags(rv::ProviderFlags(rv::ProviderFlag::InUpdate)
                                                    | rv::ProviderFlag::InWhere | rv::ProviderFlag::InKey);
        for (int i = 1; i <= 3; ++i)
            doc.appendRecord({i, "SO", QString("S00%1").arg(i), QString("item%1").arg(i), "2.50",
                              QString("memo%1").arg(i), QByteArray("\xff\xd8\x00\x01", 4), "pw", "u1"});
        doc.mergeChangeLog();
        table.table_no = "02";
        table.client_dataset = &doc;
    }

    void go_to(int rec_id) { ASSERT_TRUE(doc.locate("REC_ID", rec_id)); }

    // Detail rows as "FIELD|old|new", in writing order, for one log id.
    QStringList details(const QString& log_id)
    {
        QStringList out;
        for (const QStringList& r : rows(dm.morvi_log, "SELECT LOG_ID, FIELD_NAME, OLD_VALUE, NEW_VALUE FROM P_SYS_LOGD ORDER BY LOG_SEQ"))
            if (r[0] == log_id)
                out << r[1] + "|" + r[2] + "|" + r[3];
        return out;
    }

    QTemporaryDir dir;
    TDm_Data dm;
    TDm_log& log = dm.part<TDm_log>();
    rv::ClientDataset doc;
    Ttable_property_base table;
};

TEST_F(OplogTest, LogIdsAdvanceOneMillisecondFromTheStartClock)
{
    EXPECT_EQ(new_log_id(), "20260102030405999");
    EXPECT_EQ(new_log_id(), "20260102030406000"); // carries into the seconds
    // The real clock plays no part: a thousand ids move the log clock one second on.
    for (int i = 0; i < 1000; ++i)
        new_log_id();
    EXPECT_EQ(new_log_id(), "20260102030407001");
}

TEST_F(OplogTest, SecretNames)
{
    for (const char* yes : {"pwd", "USER_PWD", "@Password", "database_pwd", "EMAIL_LOG_PWD", "passwd", "CHECK_PASSWORD"})
        EXPECT_TRUE(is_secret_log_field(QString::fromLatin1(yes))) << yes;
    for (const char* no : {"PASSWORD_DAYS", "PWD_NUM", "CHANGEPASSWORD_DATE", "pwd_fail", "user_no", ""})
        EXPECT_FALSE(is_secret_log_field(QString::fromLatin1(no))) << no;
}

TEST_F(OplogTest, RowWrittenOnlyWhenEveryLevelAllowsIt)
{
    const struct {
        int sys_level;
        int table_level; // -1: no table record
        int op_level;
        bool written;
    } cases[] = {
        // the default system level 0 logs nothing, not even a login
        {0, -1, 1, false}, {0, 0, 1, false},
        {1, -1, 1, true}, {1, -1, 2, false},
        {3, -1, 3, true}, {2, -1, 3, false},
        // table level 2 under system level 3: "open" yes, record changes no
        {3, 2, 1, true}, {3, 2, 3, false},
        // table level 0 sets no limit of its own
        {3, 0, 3, true},
        // the table cannot raise the system's level
        {2, 3, 3, false}, {3, 3, 3, true},
        {5, 4, 5, false}, {5, 4, 4, true},
    };
    open_log();
    make_document();
    rv::db::Params params;
    params.add("@x").setValue("1");
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "system " << c.sys_level << ", table " << c.table_level << ", operation "
                                        << c.op_level);
        cur_log_level = c.sys_level;
        table.log_level = c.table_level;
        const Ttable_property_base* tp = c.table_level < 0 ? nullptr : &table;
        const int m = count(dm.morvi_log, "P_SYS_LOGM");
        const int d = count(dm.morvi_log, "P_SYS_LOGD");

        EXPECT_EQ(log_level_allows(c.op_level, tp), c.written);
        log.write_sys_logm(c.op_level, "101", tp, nullptr, "open");
        log.write_sys_logd(c.op_level, "101", tp, &params, "extend");
        EXPECT_EQ(count(dm.morvi_log, "P_SYS_LOGM") - m, c.written ? 1 : 0);
        EXPECT_EQ(count(dm.morvi_log, "P_SYS_LOGD") - d, c.written ? 1 : 0);
    }
}

TEST_F(OplogTest, MasterRowColumns)
{
    open_log();
    make_document();
    rv::StoredProc prc;
    prc.setStoredProcName("p_do_it");
    prc.params().add("@return_succ").setValue(QStringLiteral("已完成"));

    log.write_sys_logm(2, "101", &table, &prc, "extend", "SO", "S001", 7);
    EXPECT_EQ(last_log_id, "20260102030405999");
    log.write_sys_logm(1, QString(), nullptr, nullptr, "login");
    rv::StoredProc quiet;
    quiet.setStoredProcName("p_quiet");
    log.write_sys_logm(2, "101", nullptr, &quiet, "check", QString(), QString(), 2);

    const QList<QStringList> got = rows(
        dm.morvi_log,
        "SELECT LOG_ID, SYS_ID, DATABASE_NO, USER_NO, USER_NM, PROGRAM_NO, TABLE_NO, OPR_TYPE, LEVEL, HOST_IP, "
        "HOST_NAME, PRC_NM, RETURN_SUCC, BILL_TYPE, BILL_NO, CHECK_ID, OPR_DATE, "
        "CASE WHEN OPR_DATETIME IS NULL THEN 'no time' ELSE 'time' END FROM P_SYS_LOGM ORDER BY LOG_SEQ");
    ASSERT_EQ(got.size(), 3);
    EXPECT_EQ(got[0], QStringList({"20260102030405999", "5", "01", "U01", QStringLiteral("张三"), "101", "02", "extend",
                                   "3", "10.0.0.8", "pc-8", "p_do_it", QStringLiteral("已完成"), "SO", "S001", "7",
                                   "2026-03-04", "time"}));
    EXPECT_EQ(got[1], QStringList({"20260102030406000", "5", "01", "U01", QStringLiteral("张三"), "<null>", "<null>",
                                   "login", "3", "10.0.0.8", "pc-8", "<null>", "<null>", "", "", "0", "2026-03-04",
                                   "time"}));
    // a procedure without "@return_succ": an empty text, not null
    EXPECT_EQ(got[2][11], "p_quiet");
    EXPECT_EQ(got[2][12], "");
}

TEST_F(OplogTest, EditLogsChangedFieldsKeysAlwaysChangesToNullAndBlobsNever)
{
    open_log();
    make_document();
    go_to(1);
    doc.edit();
    doc.fieldByName("ITEM_NM")->setValue("nut ");
    doc.fieldByName("QTY")->clear();                 // a change to null is a change
    doc.fieldByName("MEMO")->setValue("new memo");   // blobs are left out of edits
    doc.fieldByName("USER_PWD")->setValue("secret"); // never in clear
    doc.fieldByName("CREATOR")->setValue("u9");      // audit column
    doc.post();

    log.write_sys_logm(3, "101", &table, nullptr, "edit", "SO", "S001");
    log.write_sys_logd(3, "101", &table, nullptr, "edit", "BILL_TYPE", "BILL_NO");
    EXPECT_EQ(count(dm.morvi_log, "P_SYS_LOGM"), 1);
    EXPECT_EQ(details(last_log_id), QStringList({"REC_ID|1|1", "ITEM_NM|item1|nut", "QTY|2.50|", "USER_PWD|******|******"}));
    EXPECT_EQ(rows(dm.morvi_log, "SELECT DISTINCT SYS_ID, PROGRAM_NO, TABLE_NO, USER_NO FROM P_SYS_LOGD"),
              QList<QStringList>({{"5", "101", "02", "U01"}}));
    EXPECT_EQ(doc.changeCount(), 1); // the log only reads the changes
    EXPECT_FALSE(log.dbc_log.active());
}

TEST_F(OplogTest, AddLogsTheNewRowsValues)
{
    open_log();
    make_document();
    doc.appendRecord({4, "SO", "S004", " washer ", QVariant(), "memo4", QByteArray("\x00\xff", 2), "pw4", "u1"});

    log.write_sys_logm(3, "101", &table, nullptr, "add", "SO", "S004");
    log.write_sys_logd(3, "101", &table, nullptr, "add", "BILL_TYPE", "BILL_NO");
    EXPECT_EQ(count(dm.morvi_log, "P_SYS_LOGM"), 1);
    EXPECT_EQ(details(last_log_id), QStringList({"REC_ID||4", "BILL_TYPE||SO", "BILL_NO||S004", "ITEM_NM||washer",
                                                 "MEMO||memo4", "USER_PWD||******"}));
}

// How often the calling thread has waited (given up its core) so far.
long waits_of_this_thread()
{
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_nvcsw;
}

// The log of many new rows (an import's save) in the window's step: its
// rows go to the step's worker in one call, the window going on meanwhile,
// not one statement at a time with the window's thread waiting for each
// (which doubled the save's time). Counted by the window thread's waits,
// which a busy machine does not add to: it waits each time a call is handed
// over, and otherwise only between repaints. A stop asked for while the
// rows go in ends the log there.
TEST_F(OplogTest, ManyNewRowsAreLoggedInOneCallOfTheStepsWorker)
{
    open_log();
    make_document();
    constexpr int added = 600;
    for (int i = 4; i < 4 + added; ++i)
        doc.appendRecord({i, "SO", QString("S%1").arg(i, 4, 10, QLatin1Char('0')), QString("item%1").arg(i), QVariant(),
                          QString("memo%1").arg(i), QVariant(), "pw", "u1"});
    // REC_ID, BILL_TYPE, BILL_NO, ITEM_NM, MEMO and USER_PWD of each.
    constexpr int detail_rows = added * 6;
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stopped" : "to the end");
        testsupport::SeenSteps shown;
        shown.stop = stop;
        const testsupport::StepsShownIn shown_in(&shown);
        log.write_sys_logm(3, "101", &table, nullptr, "add", "SO", "S0004");
        const QString log_id = last_log_id;
        long waits = 0;
        bool stopped = false;
        {
            // In the save's transaction, as a save writes its log.
            dm.morvi_log.startTransaction();
            rv::LongStep step(QStringLiteral("正在保存"));
            const long before = waits_of_this_thread();
            try {
                log.write_sys_logd(3, "101", &table, nullptr, "add", "BILL_TYPE", "BILL_NO");
            } catch (const rv::Abort&) {
                stopped = true;
            }
            waits = waits_of_this_thread() - before;
            dm.morvi_log.commit();
        }
        const QStringList written = details(log_id);
        if (stop) {
            EXPECT_TRUE(stopped);
            // Ended at its first look at the stop, 256 rows in.
            EXPECT_EQ(written.size(), 255 * 6);
        } else {
            EXPECT_FALSE(stopped);
            ASSERT_EQ(written.size(), detail_rows);
            EXPECT_EQ(written.first(), "REC_ID||4");
            EXPECT_EQ(written.last(), QString("USER_PWD||******"));
            EXPECT_EQ(written[detail_rows - 4], QString("BILL_NO||S%1").arg(3 + added, 4, 10, QLatin1Char('0')));
        }
        EXPECT_LT(waits, detail_rows / 10) << "the window's thread waited for the log's statements one at a time";
    }
}

TEST_F(OplogTest, DeleteWritesAMasterRowPerDeletedRowWithItsDetails)
{
    open_log();
    make_document();
    doc.first();
    while (!doc.isEmpty())
        doc.deleteRecord();

    log.write_sys_logd(3, "101", &table, nullptr, "delete", "BILL_TYPE", "BILL_NO");
    const QList<QStringList> masters =
        rows(dm.morvi_log, "SELECT LOG_ID, OPR_TYPE, BILL_TYPE, BILL_NO, TABLE_NO FROM P_SYS_LOGM ORDER BY LOG_SEQ");
    ASSERT_EQ(masters.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const QString n = QString::number(i + 1);
        EXPECT_EQ(masters[i].mid(1), QStringList({"delete", "SO", "S00" + n, "02"})) << i;
        EXPECT_EQ(details(masters[i][0]),
                  QStringList({"REC_ID|" + n + "|", "BILL_TYPE|SO|", "BILL_NO|S00" + n + "|", "ITEM_NM|item" + n + "|",
                               "QTY|2.50|", "MEMO|memo" + n + "|", "USER_PWD|******|"}))
            << i;
    }
    // each master row has an id of its own
    EXPECT_EQ(masters[0][0], "20260102030405999");
    EXPECT_EQ(masters[1][0], "20260102030406000");
    EXPECT_EQ(masters[2][0], "20260102030406001");
}

// A detail table saved with added, changed and deleted rows together: each
// row is read by its own status, so no row is paired with an unrelated one.
TEST_F(OplogTest, MixedChangeSetIsReadRowByRow)
{
    open_log();
    make_document();
    go_to(2);
    doc.edit();
    doc.fieldByName("ITEM_NM")->setValue("bolt");
    doc.post();
    doc.appendRecord({4, "SO", "S004", "washer", QVariant(), QVariant(), QVariant(), QVariant(), QVariant()});
    go_to(3);
    doc.deleteRecord();

    log.write_sys_logm(3, "101", &table, nullptr, "edit");
    log.write_sys_logd(3, "101", &table, nullptr, "edit", "BILL_TYPE", "BILL_NO");
    EXPECT_EQ(count(dm.morvi_log, "P_SYS_LOGM"), 1); // only "delete" writes master rows itself
    EXPECT_EQ(details(last_log_id),
              QStringList({"REC_ID|2|2", "ITEM_NM|item2|bolt", "REC_ID||4", "BILL_TYPE||SO", "BILL_NO||S004",
                           "ITEM_NM||washer", "REC_ID|3|", "BILL_TYPE|SO|", "BILL_NO|S003|", "ITEM_NM|item3|",
                           "QTY|2.50|", "MEMO|memo3|", "USER_PWD|******|"}));
}

// Every column of every detail row a save of added, changed and deleted rows
// writes, as stored: Chinese text, a text past 32 KB, empty values (stored
// empty, never null) and values emptied to null, then a procedure's
// parameters. However the rows are handed to the engine, the log reads the same.
TEST_F(OplogTest, DetailRowsOfASaveAreStoredExactlyAsLogged)
{
    open_log();
    make_document();
    QString long_memo;
    for (int i = 0; i < 6000; ++i)
        long_memo += QStringLiteral("长备注%1,").arg(i % 10); // about 66 KB of UTF-8
    const QString edge = QString(32765 / 3, QChar(0x6570)) + QStringLiteral("ab"); // 32765 bytes

    go_to(1);
    doc.edit();
    doc.fieldByName("ITEM_NM")->setValue(QStringLiteral(" 螺丝钉 "));
    doc.fieldByName("QTY")->clear();
    doc.post();
    go_to(2);
    doc.edit();
    doc.fieldByName("ITEM_NM")->setValue(QStringLiteral(""));
    doc.fieldByName("BILL_NO")->setValue(QStringLiteral("新单号"));
    doc.post();
    doc.appendRecord({4, "SO", QStringLiteral("销售4"), QStringLiteral("垫圈"), QVariant(), long_memo, QVariant(), QVariant(), "u1"});
    doc.appendRecord({5, "", "S005", QString(), "0.00", edge, QVariant(), "", QVariant()});
    go_to(3);
    doc.deleteRecord();
    rv::db::Params params;
    params.add("@备注").setValue(long_memo);
    params.add("@empty").setValue(QString());
    params.add("@qty").setValue(3);

    // In the save's transaction, as a save writes its log.
    dm.morvi_log.startTransaction();
    log.write_sys_logm(3, "101", &table, nullptr, "edit", "SO", "S001");
    const QString log_id = last_log_id;
    log.write_sys_logd(3, "101", &table, &params, "edit", "BILL_TYPE", "BILL_NO");
    dm.morvi_log.commit();

    // Each value as text, a null as <null>, the long ones by name.
    auto shown = [&](const QVariant& v) {
        if (!v.isValid() || v.isNull())
            return QStringLiteral("<null>");
        const QString s = v.toString();
        if (s == long_memo)
            return QStringLiteral("<long memo>");
        if (s == edge)
            return QStringLiteral("<edge>");
        return s;
    };
    QStringList got;
    rv::db::Statement st(&dm.morvi_log);
    st.setSql("SELECT LOG_ID, SYS_ID, PROGRAM_NO, TABLE_NO, USER_NO, FIELD_NAME, OLD_VALUE, NEW_VALUE, "
              "OCTET_LENGTH(OLD_VALUE), OCTET_LENGTH(NEW_VALUE), OPR_DATETIME FROM P_SYS_LOGD ORDER BY LOG_SEQ");
    st.execute();
    while (st.fetch()) {
        EXPECT_EQ(st.value(0).toString(), log_id);
        EXPECT_EQ(QStringList({st.value(1).toString(), st.value(2).toString(), st.value(3).toString(), st.value(4).toString().trimmed()}),
                  QStringList({"5", "101", "02", "U01"}));
        EXPECT_FALSE(st.isNull(10));
        // the stored length agrees with the text: nothing cut or padded
        EXPECT_EQ(st.value(8).toLongLong(), st.isNull(6) ? 0 : st.value(6).toString().toUtf8().size());
        EXPECT_EQ(st.value(9).toLongLong(), st.isNull(7) ? 0 : st.value(7).toString().toUtf8().size());
        got << st.value(5).toString() + "|" + shown(st.value(6)) + "|" + shown(st.value(7));
    }
    const QStringList expected{
                       // changed: keys always, changes to empty and to null alike
                       "REC_ID|1|1", QStringLiteral("ITEM_NM|item1|螺丝钉"), "QTY|2.50|",
                       "REC_ID|2|2", QStringLiteral("BILL_NO|S002|新单号"), "ITEM_NM|item2|",
                       // added: every value that is not empty, the long memo whole
                       "REC_ID||4", "BILL_TYPE||SO", QStringLiteral("BILL_NO||销售4"), QStringLiteral("ITEM_NM||垫圈"),
                       "MEMO||<long memo>",
                       "REC_ID||5", "BILL_NO||S005", "QTY||0.00", "MEMO||<edge>",
                       // deleted
                       "REC_ID|3|", "BILL_TYPE|SO|", "BILL_NO|S003|", "ITEM_NM|item3|", "QTY|2.50|", "MEMO|memo3|",
                       "USER_PWD|******|",
                       // the parameters
                       QStringLiteral("@备注||<long memo>"), "@empty||", "@qty||3",
                   };
    EXPECT_EQ(got.join(u'\n').toStdString(), expected.join(u'\n').toStdString());
    // Empty is empty, not null, in the engine's view too.
    EXPECT_EQ(rows(dm.morvi_log, "SELECT COUNT(*) FROM P_SYS_LOGD WHERE OLD_VALUE IS NULL OR NEW_VALUE IS NULL"),
              QList<QStringList>({{"0"}}));
    EXPECT_EQ(rows(dm.morvi_log, "SELECT COUNT(*) FROM P_SYS_LOGD WHERE OLD_VALUE = '' AND NEW_VALUE = ''"),
              QList<QStringList>({{"1"}}));
}

// Every width the detail rows' values go in at, around each switch between
// them, stored exactly and every set at one call (see support/log_widths.h).
TEST_F(OplogTest, ValuesOfEveryWidthAroundEachSwitchAreStoredExactly)
{
    open_log();
    testsupport::log_every_width_and_read_back(log, dm.morvi_log, table);
}

TEST_F(OplogTest, ParameterRowsFollowTheChangesAndHideSecrets)
{
    open_log();
    rv::db::Params params;
    params.add("@qty").setValue(5);
    params.add("@user_pwd").setValue("abc");
    params.add("@password").setValue(QString());
    params.add("@memo").clear();

    log.write_sys_logm(2, "101", nullptr, nullptr, "extend");
    log.write_sys_logd(2, "101", nullptr, &params, "extend");
    EXPECT_EQ(details(last_log_id), QStringList({"@qty||5", "@user_pwd||******", "@password||", "@memo||"}));
    // Nothing but the mask reaches the log.
    EXPECT_EQ(rows(dm.morvi_log, "SELECT COUNT(*) FROM P_SYS_LOGD WHERE NEW_VALUE CONTAINING 'abc'"),
              QList<QStringList>({{"0"}}));
}

TEST_F(OplogTest, LogRowsBelongToTheOpenTransaction)
{
    open_log();
    dm.morvi_log.startTransaction();
    log.write_sys_logm(1, QString(), nullptr, nullptr, "open");
    dm.morvi_log.rollback();
    EXPECT_EQ(count(dm.morvi_log, "P_SYS_LOGM"), 0);

    dm.morvi_log.startTransaction();
    log.write_sys_logm(1, QString(), nullptr, nullptr, "open");
    dm.morvi_log.commit();
    EXPECT_EQ(count(dm.morvi_log, "P_SYS_LOGM"), 1);
}

TEST_F(OplogTest, LoggingFailuresAreSwallowed)
{
    make_document();
    go_to(1);
    doc.edit();
    doc.fieldByName("ITEM_NM")->setValue("nut");
    doc.post();
    rv::db::Params params;
    params.add("@a").setValue("1");

    // No log connection at all.
    EXPECT_NO_THROW(log.write_sys_logm(1, "101", &table, nullptr, "login"));
    EXPECT_NO_THROW(log.write_sys_logd(3, "101", &table, &params, "edit", "BILL_TYPE", "BILL_NO"));
    EXPECT_NO_THROW(log.write_sys_logd(3, "101", &table, &params, "delete", "BILL_TYPE", "BILL_NO"));
    EXPECT_FALSE(log.dbc_log.active());

    // A closed one.
    open_log();
    dm.morvi_log.close();
    EXPECT_NO_THROW(log.write_sys_logm(1, "101", &table, nullptr, "login"));
    EXPECT_NO_THROW(log.write_sys_logd(3, "101", &table, &params, "edit"));

    // A row the database refuses ends the remaining rows, silently.
    dm.morvi_log.open();
    rv::db::Params bad;
    bad.add("@first").setValue("1");
    bad.add("@" + QString(80, u'n')).setValue("2"); // longer than the field-name column
    bad.add("@third").setValue("3");
    log.write_sys_logm(2, QString(), nullptr, nullptr, "extend");
    EXPECT_NO_THROW(log.write_sys_logd(2, QString(), nullptr, &bad, "extend"));
    EXPECT_EQ(details(last_log_id), QStringList({"@first||1"}));
    // and the next operation logs again
    log.write_sys_logd(2, QString(), nullptr, &params, "extend");
    EXPECT_EQ(details(last_log_id), QStringList({"@first||1", "@a||1"}));
}

// Many rows go to the log a set at a time; a row the database refuses still
// ends the rows after it and none before, wherever it stands in its set.
TEST_F(OplogTest, ARefusedRowAmongManyEndsTheRowsAfterItOnly)
{
    open_log();
    for (const int bad : {0, 1, 15, 16, 17, 31, 38}) {
        SCOPED_TRACE(bad);
        rv::db::Params params;
        QStringList expected;
        for (int i = 0; i < 40; ++i) {
            // a name longer than the field-name column
            const QString name = i == bad ? "@" + QString(80, u'n') : QStringLiteral("@参数%1").arg(i);
            params.add(name).setValue(QStringLiteral("值%1").arg(i));
            if (i < bad)
                expected << name + QStringLiteral("||值%1").arg(i);
        }
        log.write_sys_logm(2, QString(), nullptr, nullptr, "extend");
        EXPECT_NO_THROW(log.write_sys_logd(2, QString(), nullptr, &params, "extend"));
        EXPECT_EQ(details(last_log_id).join(u'\n').toStdString(), expected.join(u'\n').toStdString());
    }
    // and the next operation logs whole again
    rv::db::Params good;
    QStringList expected;
    for (int i = 0; i < 33; ++i) {
        good.add(QStringLiteral("@p%1").arg(i)).setValue(i);
        expected << QStringLiteral("@p%1||%1").arg(i);
    }
    log.write_sys_logm(2, QString(), nullptr, nullptr, "extend");
    log.write_sys_logd(2, QString(), nullptr, &good, "extend");
    EXPECT_EQ(details(last_log_id).join(u'\n').toStdString(), expected.join(u'\n').toStdString());
}

TEST_F(OplogTest, PrintRecordGoesToTheSystemDatabase)
{
    testsupport::connect(dm.morvi_sys, testsupport::create_schema_db(dir.filePath("sys.fdb"), {"sys.sql"}));

    rv::db::Params& p = log.cmd_print.params();
    p.setValue("sys_id", cur_sys_id);
    p.setValue("bill_type", "SO");
    p.setValue("bill_no", "S001");
    p.setValue("rec_id", "*");
    p.setValue("prt_num", 1);
    p.setValue("can_prt", "N");
    p.setValue("can_unchk", "N");
    p.setValue("user_nm", cur_user_nm);
    p.setValue("prt_date", session_clock);
    EXPECT_EQ(log.cmd_print.execSql(), 1);

    EXPECT_EQ(rows(dm.morvi_sys, "SELECT SYS_ID, BILL_TYPE, BILL_NO, REC_ID, PRT_NUM, CAN_PRT, CAN_UNCHK, USER_NM, "
                                 "CAST(PRT_DATE AS VARCHAR(30)) FROM P_PRINT"),
              QList<QStringList>({{"5", "SO", "S001", "*", "1", "N", "N", QStringLiteral("张三"), "2026-03-04 10:00:00.0000"}}));
}

} // namespace
