// Print permission by bill type and the print record: the P_print row and
// the document's new print count go in one transaction over the system and
// business databases.

#include "support/schema_db.h"

#include "core/dm_data.h"
#include "core/globals.h"
#include "dataform/print_log.h"
#include "platform/sys/messages.h"
#include "shell/records.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Runs against real system and business databases that are shared by the process, so SetUp resets
// the rows the tests depend on instead of relying on a fresh schema.
class PrintLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        globals_init();
        // Emptied before connecting and again once dm is gone, so that no entry is carried from
        // one test's connections to the next.
        trans_connections.clear();
        dbs = &testsupport::per_process<testsupport::SchemaDatabases>();
        dm = std::make_unique<TDm_Data>();
        testsupport::connect_data_module(*dm, *dbs);
        // The system number, user and clock set here are the values that end up in a written print
        // row, which makes it predictable to the second.
        cur_sys_id = QStringLiteral("01");
        cur_user_nm = QStringLiteral("张三");
        session_clock = QDateTime(QDate(2024, 5, 6), QTime(9, 30, 0));
        dm->morvi_sys.execute(QStringLiteral("delete from p_print"));
        // The table survives from an earlier test in the process, and creating it twice would
        // fail. Firebird stores unquoted names in upper case, hence PRINT_DOC in the lookup.
        if (dm->morvi_erp.scalar(QStringLiteral(
                "select count(*) from rdb$relations where rdb$relation_name = 'PRINT_DOC'")).toInt() == 0)
            dm->morvi_erp.execute(QStringLiteral("create table print_doc (bill_no varchar(20), prt_count integer)"));
        dm->morvi_erp.execute(QStringLiteral("delete from print_doc"));
        dm->morvi_erp.execute(QStringLiteral("insert into print_doc values ('SO-1', 2)"));
    }
    void TearDown() override
    {
        // The data module goes before the globals it was created under, the reverse of SetUp.
        dm.reset();
        trans_connections.clear();
        globals_free();
    }

    // Reads the system database, where p_print lives, while print_count reads the business
    // database. The latter needs no condition because print_doc holds a single row.
    int count_of(const QString& sql) { return dm->morvi_sys.scalar(sql).toInt(); }
    int print_count() { return dm->morvi_erp.scalar(QStringLiteral("select prt_count from print_doc")).toInt(); }

    testsupport::SchemaDatabases* dbs = nullptr;
    std::unique_ptr<TDm_Data> dm;
};

} // namespace

TEST_F(PrintLogTest, PermissionByBillTypeStatusAndEarlierPrints)
{
    // strict keeps both flags at their defaults, which the cases expect to be off.
    Tbill_property_rec strict, lenient, unchecked_only;
    lenient.can_print_uncheck = lenient.can_print_double = true;
    unchecked_only.can_print_uncheck = true;
    const Tprint_key key{QStringLiteral("XS"), QStringLiteral("SO-1"), QStringLiteral("7")};
    // can_prt is N in this row, so SO-1 counts as printed and blocked. The next row has Y, which
    // releases SO-2 for another print. SO-9 has no row and stands for a first print.
    dm->morvi_sys.execute(QStringLiteral(
        "insert into p_print (sys_id,bill_type,bill_no,rec_id,prt_num,can_prt,can_unchk,user_nm,prt_date) "
        "values ('01','XS','SO-1','7',1,'N','N','李四','2024-05-01 08:00:00')"));
    dm->morvi_sys.execute(QStringLiteral(
        "insert into p_print (sys_id,bill_type,bill_no,rec_id,prt_num,can_prt,can_unchk,user_nm,prt_date) "
        "values ('01','XS','SO-2','7',1,'Y','N','李四','2024-05-01 08:00:00')"));
    // The user and time come from the stored row, not from the current session.
    const QString refused_again = QStringLiteral("该单据已打印，参考信息(李四 2024-05-01 08:00:00)");

    // Without a bill type record nothing is checked, so even the printed SO-1 passes. Otherwise a
    // document whose status is not checked is refused unless can_print_uncheck is set, and then an
    // earlier unreleased print refuses it unless can_print_double is set. Without a status field
    // the first check is skipped.
    const struct {
        const char* name;
        const Tbill_property_rec* bill;
        const char* bill_no;
        bool has_status;
        const char* status;
        bool allowed;
        QString message;
    } cases[] = {
        {"no bill type record", nullptr, "SO-1", true, "", true, {}},
        {"unchecked refused", &strict, "SO-9", true, "", false, QStringLiteral("不能打印未审核的单据!")},
        {"void counts as unchecked here", &strict, "SO-9", true, "D", false, QStringLiteral("不能打印未审核的单据!")},
        {"no status field", &strict, "SO-9", false, "", true, {}},
        {"checked, first print", &strict, "SO-9", true, "Y", true, {}},
        {"checked, printed before", &strict, "SO-1", true, "Y", false, refused_again},
        {"earlier print released", &strict, "SO-2", true, "Y", true, {}},
        {"reprints allowed", &lenient, "SO-1", true, "", true, {}},
        {"unchecked allowed, no reprint", &unchecked_only, "SO-1", true, "", false, refused_again},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new recorder for each case, so the texts compared below are only those of this call.
        rv::msg::Recorder rec;
        Tprint_document doc;
        doc.key = key;
        doc.key.bill_no = QString::fromUtf8(c.bill_no);
        doc.bill = c.bill;
        doc.has_status = c.has_status;
        doc.status = QString::fromUtf8(c.status);
        EXPECT_EQ(print_allowed(*dm, doc), c.allowed);
        EXPECT_EQ(rec.texts(), c.message.isEmpty() ? QStringList() : QStringList{c.message});
    }
}

// The print row goes to one database and the count to another. If the count update fails, the row
// must be gone as well, the count unchanged and neither connection left in a transaction.
TEST_F(PrintLogTest, RowAndCountCommitTogetherOrNotAtAll)
{
    const Tprint_key key{QStringLiteral("*"), QStringLiteral("P0101"), QStringLiteral("*")};
    // Builds the callback that record_print runs for the count. The statement is captured by value
    // because the callback runs after this lambda has returned.
    const auto write = [&](const QString& sql) {
        return [this, sql] { dm->morvi_erp.execute(sql); };
    };
    const struct {
        const char* name;
        QString count_sql;
        bool ok;
        int rows;
        int count;
    } cases[] = {
        {"both written", QStringLiteral("update print_doc set prt_count = 3"), true, 1, 3},
        {"count write fails", QStringLiteral("update print_doc set no_such_column = 3"), false, 0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dm->morvi_sys.execute(QStringLiteral("delete from p_print"));
        // Back to 2 before each case, so that 3 afterwards can only come from this pass's update.
        dm->morvi_erp.execute(QStringLiteral("update print_doc set prt_count = 2"));
        rv::msg::Recorder rec;
        EXPECT_EQ(record_print(*dm, key, 3, write(c.count_sql)), c.ok);
        // A failure is reported to the user with exactly one message; success shows none.
        EXPECT_EQ(rec.calls.size(), c.ok ? 0 : 1);
        EXPECT_FALSE(dm->morvi_sys.inTransaction());
        EXPECT_FALSE(dm->morvi_erp.inTransaction());
        EXPECT_EQ(count_of(QStringLiteral("select count(*) from p_print")), c.rows);
        EXPECT_EQ(print_count(), c.count);
    }
    // The failing case came last and left no row, so the row checked below is the only one in the
    // table.
    EXPECT_EQ(count_of(QStringLiteral("select count(*) from p_print")), 0);
    // The row as written.
    ASSERT_TRUE(record_print(*dm, key, 3, {}));
    // Written with an empty count callback, which record_print accepts as nothing more to update.
    // The new row starts with can_prt N, the state that refuses a reprint in the permission test.
    EXPECT_EQ(count_of(QStringLiteral(
                  "select count(*) from p_print where sys_id='01' and bill_type='*' and bill_no='P0101' and "
                  "rec_id='*' and prt_num=3 and can_prt='N' and can_unchk='N' and user_nm='张三' and "
                  "prt_date='2024-05-06 09:30:00'")),
              1);
}
