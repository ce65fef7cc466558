#include "fixture.h"

using namespace rv;
using rvtest::errorOf;

namespace {

class Sql : public rvtest::DbTest {
protected:
    void SetUp() override
    {
        rvtest::DbTest::SetUp();
        conn->execute(QStringLiteral(
            "create table goods (id integer not null primary key, name varchar(40), code char(6), "
            "qty numeric(18,4), price numeric(9,2), dday date, stamp timestamp, note blob sub_type text, pic blob, flag integer)"));
        conn->execute(QStringLiteral(
            "insert into goods values (1, '苹果', 'A1', 12345678901234.5678, 3.25, '2024-01-31', '2024-01-31 08:30:15.1230', '备注', null, 0)"));
        conn->execute(QStringLiteral(
            "insert into goods values (2, null, 'B22', -0.0001, null, null, null, null, null, 0)"));
        conn->execute(QStringLiteral(
            "insert into goods values (3, 'pear', 'C', 0, 0, '1999-12-31', null, null, x'00FF10', 0)"));
        query.setConnection(conn.get());
        query.setSql(QStringLiteral("select * from goods order by id"));
        provider.setDataset(&query);
        cds.setProvider(&provider);
    }

    // The table's rows as text, read back with a fresh query.
    QStringList tableRows(db::Connection* c = nullptr)
    {
        SqlQuery q(c ? c : conn.get());
        q.setSql(QStringLiteral("select id, name, code, qty, price, dday, note, flag from goods order by id"));
        q.open();
        QStringList out;
        for (q.first(); !q.eof(); q.next()) {
            QStringList r;
            for (Field* f : q.fields())
                r << (f->isNull() ? QStringLiteral("<null>") : f->asString());
            out << r.join(u'|');
        }
        return out;
    }

    SqlQuery query;
    Provider provider;
    ClientDataset cds;
};

TEST_F(Sql, QueryReadsExactNumbersChineseTextAndPaddedChar)
{
    query.open();
    ASSERT_EQ(query.recordCount(), 3);
    EXPECT_EQ(query.fieldByName(QStringLiteral("QTY"))->dataType(), FieldType::Decimal);
    EXPECT_EQ(query.fieldByName(QStringLiteral("QTY"))->scale(), 4);
    EXPECT_EQ(query.fieldByName(QStringLiteral("QTY"))->asDecimal(), Decimal(Q_INT64_C(123456789012345678), 4));
    EXPECT_EQ(query.fieldByName(QStringLiteral("QTY"))->asString(), QStringLiteral("12345678901234.5678"));
    EXPECT_EQ(query.fieldByName(QStringLiteral("NAME"))->asString(), QStringLiteral("苹果"));
    EXPECT_EQ(query.fieldByName(QStringLiteral("CODE"))->asString(), QStringLiteral("A1    "));
    EXPECT_EQ(query.fieldByName(QStringLiteral("DDAY"))->asDate(), QDate(2024, 1, 31));
    EXPECT_EQ(query.fieldByName(QStringLiteral("STAMP"))->asDateTime(), QDateTime(QDate(2024, 1, 31), QTime(8, 30, 15, 123)));
    EXPECT_EQ(query.fieldByName(QStringLiteral("NOTE"))->asString(), QStringLiteral("备注"));
    EXPECT_EQ(query.fieldByName(QStringLiteral("NOTE"))->dataType(), FieldType::Memo);
    query.next();
    EXPECT_EQ(query.fieldByName(QStringLiteral("QTY"))->asString(), QStringLiteral("-0.0001"));
    EXPECT_TRUE(query.fieldByName(QStringLiteral("NAME"))->isNull());
    EXPECT_TRUE(query.fieldByName(QStringLiteral("DDAY"))->isNull());
    query.next();
    EXPECT_EQ(query.fieldByName(QStringLiteral("PIC"))->asBytes(), QByteArray("\x00\xff\x10", 3));
    // a query cannot be edited; changes go through a client dataset
    EXPECT_NE(errorOf([&] { query.edit(); }), QString());

    // parameters by name; execSql tells the rows affected
    SqlQuery q(conn.get());
    q.setSql(QStringLiteral("select name from goods where id >= :lo and id <= :hi order by id"));
    ASSERT_EQ(q.params().count(), 2);
    q.paramByName(QStringLiteral("LO")).setValue(2);
    q.paramByName(QStringLiteral("hi")).setValue(3);
    q.open();
    EXPECT_EQ(q.recordCount(), 2);
    q.close();
    q.setSql(QStringLiteral("select name from goods where id >= :lo"));
    EXPECT_EQ(q.params()[0].value.toInt(), 2); // values kept by name
    q.open();
    EXPECT_EQ(q.recordCount(), 2);
    SqlQuery u(conn.get());
    u.setSql(QStringLiteral("update goods set flag = flag + 1 where id <> :id"));
    u.params()[0].setValue(3);
    EXPECT_EQ(u.execSql(), 2);
    EXPECT_NE(errorOf([&] { u.open(); }), QString());
}

// A query's CHAR columns hold what the statement itself gives for them:
// the characters stored, their padding up to the declared length (a
// Chinese character takes three of the four bytes a character is given, and
// the blanks past the declared characters are not kept), nulls as nulls, in
// either character set.
TEST_F(Sql, CharColumnsReadAsTheStatementGivesThem)
{
    conn->execute(QStringLiteral("create table codes (id integer, c1 char(1) character set utf8, c4 char(4) "
                                 "character set utf8, c10 char(10) character set utf8, n6 char(6) character set none)"));
    const char* rows[] = {
        "1, 'A', 'ABCD', '中文字符一二三四五六', 'x'", "2, '', '', '', ''",   "3, null, null, null, null",
        "4, '中', '中文', 'a b ', ' y'",               "5, ' ', 'É ', 'Ω', null", "6, 'z', '  ', '𠀀x', 'ABCDEF'",
    };
    for (const char* r : rows)
        conn->execute(QStringLiteral("insert into codes values (%1)").arg(QString::fromUtf8(r)));
    const QString sql = QStringLiteral("select * from codes order by id");
    SqlQuery q(conn.get());
    q.setSql(sql);
    q.open();
    db::Statement st(conn.get());
    st.setSql(sql);
    st.execute();
    int n = 0;
    for (q.first(); !q.eof(); q.next()) {
        ASSERT_TRUE(st.fetch());
        ++n;
        for (int c = 1; c < st.columnCount(); ++c) {
            Field* f = q.fields()[c];
            EXPECT_EQ(f->dataType(), FieldType::FixedChar) << f->fieldName().toStdString();
            EXPECT_EQ(f->isNull(), st.isNull(c)) << n << " " << f->fieldName().toStdString();
            EXPECT_EQ(f->value(), st.value(c)) << n << " " << f->fieldName().toStdString();
        }
    }
    EXPECT_FALSE(st.fetch());
    EXPECT_EQ(n, 6);
    // What the statement gives, spelled out for one row.
    q.first();
    EXPECT_EQ(q.fieldByName(QStringLiteral("C4"))->asString(), QStringLiteral("ABCD"));
    EXPECT_EQ(q.fieldByName(QStringLiteral("C10"))->asString(), QStringLiteral("中文字符一二三四五六"));
    q.next();
    EXPECT_EQ(q.fieldByName(QStringLiteral("C4"))->asString(), QStringLiteral("    "));
    q.next();
    q.next();
    EXPECT_EQ(q.fieldByName(QStringLiteral("C4"))->asString(), QStringLiteral("中文  "));
    EXPECT_EQ(q.fieldByName(QStringLiteral("C10"))->asString(), QStringLiteral("a b       "));
}

TEST_F(Sql, ClientAppliesEditInsertAndDeleteExactly)
{
    cds.open();
    ASSERT_EQ(cds.recordCount(), 3);
    cds.first();
    cds.edit();
    cds.fieldByName(QStringLiteral("QTY"))->setValue(QStringLiteral("-98765432109876.5432"));
    cds.fieldByName(QStringLiteral("NAME"))->setValue(QStringLiteral("红富士苹果"));
    cds.post();
    cds.append();
    cds.fieldByName(QStringLiteral("ID"))->setValue(4);
    cds.fieldByName(QStringLiteral("NAME"))->setValue(QStringLiteral("葡萄"));
    cds.fieldByName(QStringLiteral("QTY"))->setValue(QVariant::fromValue(Decimal(1, 4)));
    cds.fieldByName(QStringLiteral("PRICE"))->setValue(QStringLiteral("0.1"));
    cds.fieldByName(QStringLiteral("NOTE"))->setValue(QStringLiteral("第一行\r\n第二行"));
    cds.post();
    ASSERT_TRUE(cds.locate(QStringLiteral("ID"), 2));
    cds.deleteRecord();
    EXPECT_EQ(cds.applyUpdates(), 3);
    EXPECT_EQ(cds.changeCount(), 0); // its own transaction committed: merged
    EXPECT_EQ(tableRows(), (QStringList{
        QStringLiteral("1|红富士苹果|A1    |-98765432109876.5432|3.25|2024-01-31|备注|0"),
        QStringLiteral("3|pear|C     |0.0000|0.00|1999-12-31|<null>|0"),
        QStringLiteral("4|葡萄|<null>|0.0001|0.10|<null>|第一行\r\n第二行|<null>"),
    }));
    // and a fresh client reads the same exact values
    ClientDataset again;
    again.setProvider(&provider);
    again.open();
    ASSERT_TRUE(again.locate(QStringLiteral("ID"), 1));
    EXPECT_EQ(again.fieldByName(QStringLiteral("QTY"))->asDecimal(), Decimal(Q_INT64_C(-987654321098765432), 4));
}

TEST_F(Sql, ProviderSqlUsesOldValuesNullsAndLeavesBlobsOut)
{
    cds.open();
    ASSERT_TRUE(cds.locate(QStringLiteral("ID"), 2)); // name, price, day null
    cds.edit();
    cds.fieldByName(QStringLiteral("NAME"))->setValue(QStringLiteral("李子"));
    cds.post();
    ASSERT_TRUE(cds.locate(QStringLiteral("ID"), 3));
    cds.deleteRecord();
    int asked = 0;
    provider.onGetTableName = [&](Provider&) { ++asked; return QStringLiteral("goods"); };
    const auto steps = provider.plan(cds, provider.tableName());
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].sql, QStringLiteral(
        "update \"GOODS\" set \"NAME\" = :P1 where \"ID\" = :P2 and \"NAME\" is null and \"CODE\" = :P3 and \"QTY\" = :P4 "
        "and \"PRICE\" is null and \"DDAY\" is null and \"STAMP\" is null and \"FLAG\" = :P5"));
    EXPECT_EQ(steps[0].params[0].value.toString(), QStringLiteral("李子"));
    EXPECT_EQ(steps[0].params[3].value.value<Decimal>(), Decimal(-1, 4));
    EXPECT_EQ(steps[1].sql, QStringLiteral(
        "delete from \"GOODS\" where \"ID\" = :P1 and \"NAME\" = :P2 and \"CODE\" = :P3 and \"QTY\" = :P4 "
        "and \"PRICE\" = :P5 and \"DDAY\" = :P6 and \"STAMP\" is null and \"FLAG\" = :P7"));
    // key-only updates, and a field left out of the update
    cds.fieldByName(QStringLiteral("ID"))->setProviderFlags(ProviderFlag::InUpdate | ProviderFlag::InWhere | ProviderFlag::InKey);
    provider.setUpdateMode(UpdateMode::WhereKeyOnly);
    EXPECT_EQ(provider.plan(cds, QStringLiteral("goods"))[1].sql, QStringLiteral("delete from \"GOODS\" where \"ID\" = :P1"));
    cds.fieldByName(QStringLiteral("NAME"))->setProviderFlags({});
    EXPECT_EQ(provider.plan(cds, QStringLiteral("goods")).size(), 1u); // nothing written is changed in the edit
    cds.fieldByName(QStringLiteral("NAME"))->setProviderFlags(ProviderFlag::InUpdate | ProviderFlag::InWhere);
    EXPECT_EQ(cds.applyUpdates(), 2);
    EXPECT_EQ(asked, 2); // asked at every apply
    EXPECT_EQ(tableRows().size(), 2);
    EXPECT_TRUE(tableRows()[1].startsWith(QStringLiteral("2|李子|B22")));

    // an odd table name is quoted, never spliced
    EXPECT_EQ(sqlIdentifier(QStringLiteral("a\"b; drop table goods")), QStringLiteral("\"a\"\"b; drop table goods\""));
    // without any where field an update would hit every row: refused
    provider.setUpdateMode(UpdateMode::WhereKeyOnly);
    cds.fieldByName(QStringLiteral("ID"))->setProviderFlags(ProviderFlag::InUpdate);
    cds.first();
    cds.edit();
    cds.fieldByName(QStringLiteral("FLAG"))->setValue(5);
    cds.post();
    EXPECT_NE(errorOf([&] { cds.applyUpdates(); }), QString());
}

TEST_F(Sql, AnotherUsersChangeFailsTheUpdateAndNothingIsHalfApplied)
{
    cds.open();
    cds.first();
    cds.edit();
    cds.fieldByName(QStringLiteral("FLAG"))->setValue(1);
    cds.post();
    ASSERT_TRUE(cds.locate(QStringLiteral("ID"), 3));
    cds.edit();
    cds.fieldByName(QStringLiteral("NAME"))->setValue(QStringLiteral("雪梨"));
    cds.post();
    // a second user changes record 3 in the meantime
    auto other = open(dir.filePath(QStringLiteral("main.fdb")));
    EXPECT_EQ(other->execute(QStringLiteral("update goods set name = 'pear2' where id = 3")), 1);

    QString reported;
    provider.onUpdateError = [&](Provider&, UpdateKind kind, const QString& msg) {
        EXPECT_EQ(kind, UpdateKind::Modify);
        reported = msg;
    };
    const QString err = errorOf([&] { cds.applyUpdates(); });
    EXPECT_TRUE(err.contains(QStringLiteral("其他用户"))) << err.toStdString();
    EXPECT_EQ(reported, err);
    EXPECT_EQ(cds.changeCount(), 2); // still pending, to correct and apply again
    EXPECT_FALSE(conn->inTransaction());
    EXPECT_EQ(tableRows(other.get())[0], QStringLiteral("1|苹果|A1    |12345678901234.5678|3.25|2024-01-31|备注|0"));

    // inside the caller's transaction: earlier work stays, this apply leaves nothing
    conn->startTransaction();
    conn->execute(QStringLiteral("update goods set flag = 7 where id = 2"));
    EXPECT_NE(errorOf([&] { cds.applyUpdates(); }), QString());
    EXPECT_TRUE(conn->inTransaction());
    EXPECT_EQ(conn->scalar(QStringLiteral("select flag from goods where id = 1")).toInt(), 0);
    EXPECT_EQ(conn->scalar(QStringLiteral("select flag from goods where id = 2")).toInt(), 7);
    conn->rollback();

    // once the conflict is resolved the changes go in; inside an open
    // transaction they stay in the log until the caller merges after commit
    cds.cancelUpdates();
    cds.refresh();
    ASSERT_TRUE(cds.locate(QStringLiteral("ID"), 3));
    cds.edit();
    cds.fieldByName(QStringLiteral("NAME"))->setValue(QStringLiteral("雪梨"));
    cds.post();
    conn->startTransaction();
    EXPECT_EQ(cds.applyUpdates(), 1);
    EXPECT_EQ(cds.changeCount(), 1);
    conn->rollback();
    EXPECT_EQ(tableRows()[2].section(u'|', 1, 1), QStringLiteral("pear2"));
    conn->startTransaction();
    cds.applyUpdates();
    conn->commit();
    cds.mergeChangeLog();
    EXPECT_EQ(cds.changeCount(), 0);
    EXPECT_EQ(tableRows()[2].section(u'|', 1, 1), QStringLiteral("雪梨"));
}

// A row written by nobody, or by more than one row, fails the apply the same
// way in its own transaction and in the caller's (where the savepoint takes
// everything of the apply back, the rows an over-wide statement touched too).
TEST_F(Sql, ARowNotWrittenExactlyOnceFailsTheApplyAndLeavesTheTableAsItWas)
{
    struct Case {
        const char* what;
        QString otherUser; // run by another connection before the apply
        bool keyIsFlag;    // the key-only where names FLAG, which all rows share
        std::function<void()> change;
        QString message;
    };
    const auto editName = [&] (int id) {
        return [this, id] {
            ASSERT_TRUE(cds.locate(QStringLiteral("ID"), id));
            cds.edit();
            cds.fieldByName(QStringLiteral("NAME"))->setValue(QStringLiteral("改过"));
            cds.post();
        };
    };
    const auto remove = [&] (int id) {
        return [this, id] {
            ASSERT_TRUE(cds.locate(QStringLiteral("ID"), id));
            cds.deleteRecord();
        };
    };
    const QString gone = QStringLiteral("记录已被其他用户修改或删除,%1表 GOODS 的记录失败");
    const QString wide = QStringLiteral("%1表 GOODS 的记录影响了 3 行(应为 1 行),修改已取消");
    const Case cases[] = {
        {"modify a deleted row", QStringLiteral("delete from goods where id = 2"), false, editName(2), gone.arg(QStringLiteral("更新"))},
        {"delete a deleted row", QStringLiteral("delete from goods where id = 2"), false, remove(2), gone.arg(QStringLiteral("删除"))},
        {"delete a changed row", QStringLiteral("update goods set qty = 1 where id = 3"), false, remove(3), gone.arg(QStringLiteral("删除"))},
        {"modify three rows", QString(), true, editName(1), wide.arg(QStringLiteral("更新"))},
        {"delete three rows", QString(), true, remove(1), wide.arg(QStringLiteral("删除"))},
    };
    auto other = open(dir.filePath(QStringLiteral("main.fdb")));
    const QStringList original = tableRows();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        provider.setUpdateMode(c.keyIsFlag ? UpdateMode::WhereKeyOnly : UpdateMode::WhereAll);
        cds.close();
        cds.open();
        if (c.keyIsFlag) {
            cds.fieldByName(QStringLiteral("ID"))->setProviderFlags(ProviderFlag::InUpdate | ProviderFlag::InWhere);
            cds.fieldByName(QStringLiteral("FLAG"))->setProviderFlags(ProviderFlag::InUpdate | ProviderFlag::InWhere | ProviderFlag::InKey);
        }
        // a new record goes first, so a failure after it must take it back
        cds.append();
        cds.fieldByName(QStringLiteral("ID"))->setValue(9);
        cds.post();
        c.change();
        if (!c.otherUser.isEmpty())
            other->execute(c.otherUser);
        const QStringList before = tableRows();

        EXPECT_EQ(errorOf([&] { cds.applyUpdates(); }).toStdString(), c.message.toStdString());
        EXPECT_EQ(tableRows().join(u'\n').toStdString(), before.join(u'\n').toStdString());
        EXPECT_EQ(cds.changeCount(), 2);

        conn->startTransaction();
        conn->execute(QStringLiteral("update goods set price = 7 where id = 1"));
        EXPECT_EQ(errorOf([&] { cds.applyUpdates(); }).toStdString(), c.message.toStdString());
        QStringList inside = before;
        inside[0].replace(QStringLiteral("|3.25|"), QStringLiteral("|7.00|"));
        EXPECT_EQ(tableRows().join(u'\n').toStdString(), inside.join(u'\n').toStdString());
        conn->rollback();

        // put the other user's work back for the next case
        other->execute(QStringLiteral("delete from goods"));
        other->execute(QStringLiteral(
            "insert into goods values (1, '苹果', 'A1', 12345678901234.5678, 3.25, '2024-01-31', '2024-01-31 08:30:15.1230', '备注', null, 0)"));
        other->execute(QStringLiteral("insert into goods values (2, null, 'B22', -0.0001, null, null, null, null, null, 0)"));
        other->execute(QStringLiteral("insert into goods values (3, 'pear', 'C', 0, 0, '1999-12-31', null, null, x'00FF10', 0)"));
        ASSERT_EQ(tableRows(), original);
    }
}

TEST_F(Sql, ApplyingTwiceInOneTransactionSendsOnlyTheNewChanges)
{
    cds.open();
    cds.first(); // 1
    cds.edit();
    cds.fieldByName(QStringLiteral("FLAG"))->setValue(1);
    cds.post();
    cds.append();
    cds.fieldByName(QStringLiteral("ID"))->setValue(9);
    cds.fieldByName(QStringLiteral("NAME"))->setValue(QStringLiteral("临时"));
    cds.post();
    cds.append();
    cds.fieldByName(QStringLiteral("ID"))->setValue(10);
    cds.post();
    conn->startTransaction();
    EXPECT_EQ(cds.applyUpdates(), 3);
    // more changes to the same records before the commit
    ASSERT_TRUE(cds.locate(QStringLiteral("ID"), 1));
    cds.edit();
    cds.fieldByName(QStringLiteral("FLAG"))->setValue(2);
    cds.post();
    ASSERT_TRUE(cds.locate(QStringLiteral("ID"), 9));
    cds.deleteRecord();
    ASSERT_TRUE(cds.locate(QStringLiteral("ID"), 10));
    cds.edit();
    cds.fieldByName(QStringLiteral("NAME"))->setValue(QStringLiteral("十"));
    cds.post();
    EXPECT_EQ(cds.applyUpdates(), 3);
    EXPECT_EQ(cds.applyUpdates(), 0); // nothing new
    conn->commit();
    cds.mergeChangeLog();
    EXPECT_EQ(tableRows(), (QStringList{
        QStringLiteral("1|苹果|A1    |12345678901234.5678|3.25|2024-01-31|备注|2"),
        QStringLiteral("2|<null>|B22   |-0.0001|<null>|<null>|<null>|0"),
        QStringLiteral("3|pear|C     |0.0000|0.00|1999-12-31|<null>|0"),
        QStringLiteral("10|十|<null>|<null>|<null>|<null>|<null>|<null>"),
    }));
    // sent changes may be re-read inside the transaction (their log is accepted)
    conn->startTransaction();
    cds.first();
    cds.edit();
    cds.fieldByName(QStringLiteral("FLAG"))->setValue(3);
    cds.post();
    cds.applyUpdates();
    cds.refresh();
    EXPECT_EQ(cds.changeCount(), 0);
    EXPECT_EQ(cds.fieldByName(QStringLiteral("FLAG"))->asInteger(), 3);
    conn->commit();
}

TEST_F(Sql, ARefreshInTheReadBatchOfItsReadReadsAgainOnlyWhenSomethingChanged)
{
    DataSource src;
    src.setDataset(&cds);
    int shown = 0;
    QObject::connect(&src, &DataSource::dataChanged, [&] { ++shown; });
    const auto name = [&] { return cds.fieldByName(QStringLiteral("NAME"))->asString(); };
    {
        db::ReadBatch batch;
        cds.open();
        cds.last();
        shown = 0;
        cds.refresh(); // nothing written since the read: the rows stay as read
        EXPECT_EQ(shown, 0);
        EXPECT_EQ(cds.fieldByName(QStringLiteral("ID"))->asInteger(), 3);

        // a write committed to another database (the log's, written as a
        // form opens between its read and its first refresh) changes
        // nothing read from this one
        const auto other = open(newDatabase(QStringLiteral("log.fdb")));
        other->execute(QStringLiteral("create table log (id integer)"));
        other->execute(QStringLiteral("insert into log values (1)"));
        cds.refresh();
        EXPECT_EQ(shown, 0) << "read again after a write to another database";

        // a write this program committed, through this connection and
        // through another one of the same database
        conn->execute(QStringLiteral("update goods set name = 'pear1' where id = 3"));
        cds.refresh();
        EXPECT_EQ(name(), QStringLiteral("pear1"));
        EXPECT_GT(shown, 0);
        const auto same = open(conn->database());
        same->execute(QStringLiteral("update goods set name = 'pear2' where id = 3"));
        cds.refresh();
        EXPECT_EQ(name(), QStringLiteral("pear2"));

        // a change merged into the rows without being written
        cds.edit();
        cds.fieldByName(QStringLiteral("NAME"))->setValue(QStringLiteral("本地"));
        cds.post();
        cds.mergeChangeLog();
        cds.refresh();
        EXPECT_EQ(name(), QStringLiteral("pear2"));

        // what an open transaction of the connection wrote
        conn->startTransaction();
        conn->execute(QStringLiteral("update goods set name = 'tx' where id = 3"));
        cds.refresh();
        EXPECT_EQ(name(), QStringLiteral("tx"));
        conn->rollback();
        cds.refresh();
        EXPECT_EQ(name(), QStringLiteral("pear2"));

        // another parameter value
        ClientDataset some;
        some.setProvider(&provider);
        some.setCommandText(QStringLiteral("select * from goods where id <> :skip order by id"));
        some.params()[0].setValue(2);
        some.open();
        EXPECT_EQ(rvtest::ids(some), (QList<int>{1, 3}));
        some.params()[0].setValue(1);
        some.refresh();
        EXPECT_EQ(rvtest::ids(some), (QList<int>{2, 3}));
    }
    // outside a batch every refresh reads
    shown = 0;
    cds.refresh();
    EXPECT_GT(shown, 0);
    EXPECT_EQ(name(), QStringLiteral("pear2"));
}

TEST_F(Sql, ClientCommandTextParamsAndDetailFetchedPerMaster)
{
    conn->execute(QStringLiteral("create table lines (goods_id integer, line integer, note varchar(10))"));
    conn->execute(QStringLiteral("insert into lines values (1, 1, 'a')"));
    conn->execute(QStringLiteral("insert into lines values (1, 2, 'b')"));
    conn->execute(QStringLiteral("insert into lines values (3, 1, 'c')"));
    cds.setCommandText(QStringLiteral("select * from goods where id <> :skip order by id desc"));
    ASSERT_EQ(cds.params().count(), 1);
    cds.params()[0].setValue(2);
    cds.open();
    EXPECT_EQ(rvtest::ids(cds), (QList<int>{3, 1}));
    DataSource master;
    master.setDataset(&cds);

    SqlQuery lq(conn.get());
    Provider lp;
    lp.setDataset(&lq);
    ClientDataset lines;
    lines.setProvider(&lp);
    lines.setCommandText(QStringLiteral("select * from lines where goods_id = :id order by line"));
    lines.setPacketRecords(0);
    lines.setMasterFields(QStringLiteral("ID"));
    lines.setIndexFieldNames(QStringLiteral("GOODS_ID"));
    lines.setMasterSource(&master);
    cds.first(); // 3
    lines.open();
    EXPECT_EQ(lines.recordCount(), 1);
    cds.next(); // 1
    EXPECT_EQ(lines.recordCount(), 2);
    EXPECT_EQ(lines.fieldByName(QStringLiteral("NOTE"))->asString(), QStringLiteral("a"));
    // fetchParams takes the list from the provider's query
    ClientDataset p2;
    p2.setProvider(&lp);
    p2.setCommandText(QStringLiteral("select * from lines where goods_id = :gid and line > :@min"));
    p2.fetchParams();
    ASSERT_EQ(p2.params().count(), 2);
    EXPECT_EQ(p2.params()[1].name, QStringLiteral("@min"));
}

TEST_F(Sql, PacketsAreReadAsTheyAreAskedFor)
{
    for (int id = 4; id <= 7; ++id)
        conn->execute(QStringLiteral("insert into goods (id, name) values (%1, 'n%1')").arg(id));
    struct Case {
        int packet;
        int firstCount; // rows after open
        bool more;      // a cursor left after open
    } cases[] = {{2, 2, true}, {7, 7, true}, {8, 7, false}, {-1, 7, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.packet);
        cds.close();
        cds.setPacketRecords(c.packet);
        cds.open();
        EXPECT_EQ(cds.recordCount(), c.firstCount);
        EXPECT_EQ(cds.canFetchMore(), c.more);
        EXPECT_EQ(provider.cursorOpen(), c.more);
        cds.last();
        EXPECT_EQ(rvtest::ids(cds), (QList<int>{1, 2, 3, 4, 5, 6, 7}));
        EXPECT_EQ(cds.recNo(), 7);
        EXPECT_TRUE(cds.eof());
        EXPECT_FALSE(cds.canFetchMore());
        EXPECT_FALSE(provider.cursorOpen());
    }

    // Packet by packet: the current record stays, next() beyond the rows
    // read reads on, an edit made meanwhile stays in the change log.
    cds.close();
    cds.setPacketRecords(2);
    cds.open();
    cds.next();
    cds.edit();
    cds.fieldByName(QStringLiteral("NAME"))->setValue(QStringLiteral("改"));
    EXPECT_FALSE(cds.canFetchMore()); // not while editing
    cds.post();
    EXPECT_EQ(cds.fetchMore(), 2);
    EXPECT_EQ(cds.recordCount(), 4);
    EXPECT_EQ(cds.recNo(), 2);
    EXPECT_FALSE(cds.bof());
    cds.setRecNo(4);
    cds.next();
    EXPECT_EQ(cds.recNo(), 5);
    EXPECT_EQ(cds.recordCount(), 6);
    EXPECT_EQ(cds.changeCount(), 1);
    EXPECT_EQ(cds.fetchMore(true), 1);
    EXPECT_EQ(cds.fetchMore(), 0);
    EXPECT_EQ(cds.applyUpdates(), 1);
    EXPECT_EQ(tableRows()[1].section(u'|', 1, 1), QStringLiteral("改"));

    // Closed halfway, the cursor ends and the provider serves a full read.
    cds.close();
    cds.open();
    EXPECT_TRUE(provider.cursorOpen());
    cds.close();
    EXPECT_FALSE(provider.cursorOpen());
    cds.setPacketRecords(-1);
    cds.open();
    EXPECT_EQ(cds.recordCount(), 7);
    EXPECT_FALSE(cds.canFetchMore());
}

TEST_F(Sql, StoredProcedureInputsAndOutputs)
{
    conn->execute(QStringLiteral(
        "create procedure add_qty (a numeric(18,4), b numeric(18,4)) returns (total numeric(18,4), note varchar(20)) as "
        "begin total = a + b; note = '合计'; end"));
    conn->execute(QStringLiteral(
        "create procedure list_ids (lo integer) returns (id integer) as "
        "begin for select id from goods where id >= :lo order by id into :id do suspend; end"));
    StoredProc sp;
    sp.setConnection(conn.get());
    sp.setStoredProcName(QStringLiteral("add_qty"));
    sp.prepare();
    ASSERT_EQ(sp.params().count(), 4);
    sp.paramByName(QStringLiteral("A")).setValue(QStringLiteral("0.1"));
    sp.paramByName(QStringLiteral("B")).setValue(QVariant::fromValue(Decimal(2, 4)));
    sp.execProc();
    EXPECT_EQ(sp.paramByName(QStringLiteral("TOTAL")).value.value<Decimal>(), Decimal(1002, 4));
    EXPECT_EQ(sp.paramByName(QStringLiteral("NOTE")).value.toString(), QStringLiteral("合计"));

    StoredProc rows;
    rows.setConnection(conn.get());
    rows.setStoredProcName(QStringLiteral("list_ids"));
    rows.prepare();
    rows.paramByName(QStringLiteral("LO")).setValue(2);
    rows.open();
    EXPECT_EQ(rvtest::ids(rows), (QList<int>{2, 3}));

    StoredProc missing;
    missing.setConnection(conn.get());
    missing.setStoredProcName(QStringLiteral("no_such_proc"));
    EXPECT_NE(errorOf([&] { missing.execProc(); }), QString());
}

} // namespace

namespace {

// Another program may store timestamps with tenths of a millisecond, which the
// dataset reads as whole milliseconds: the row must still be found by its old
// values, while a real change of the stamp is still seen.
TEST_F(Sql, TimestampsFinerThanMillisecondsStillFindTheirRow)
{
    conn->execute(QStringLiteral(
        "insert into goods values (4, 'fine', 'D', 1, 1, '2024-02-01', '2024-02-01 10:00:00.1237', null, null, 0)"));
    cds.open();
    ASSERT_TRUE(cds.locate(QStringLiteral("ID"), 4));
    cds.edit();
    cds.fieldByName(QStringLiteral("FLAG"))->setValue(5);
    cds.post();
    EXPECT_EQ(rvtest::errorOf([&] { cds.applyUpdates(); }), QString());
    EXPECT_EQ(conn->scalar(QStringLiteral("select flag from goods where id = 4")).toInt(), 5);

    cds.refresh();
    ASSERT_TRUE(cds.locate(QStringLiteral("ID"), 4));
    cds.edit();
    cds.fieldByName(QStringLiteral("FLAG"))->setValue(6);
    cds.post();
    conn->execute(QStringLiteral("update goods set stamp = '2024-02-01 10:00:00.1247' where id = 4"));
    EXPECT_NE(rvtest::errorOf([&] { cds.applyUpdates(); }), QString());
}

// Firebird keeps a timestamp to the tenth of a millisecond: the value read
// is the value shown, compared and saved, whether it is copied into another
// row, carried in a packet and applied from there, typed as text, or bound
// as a parameter. What the database holds is read back as the database's
// own text.
TEST_F(Sql, TimestampsKeepTheirTenthsOfAMillisecondThroughEveryReadAndSave)
{
    conn->execute(QStringLiteral(
        "insert into goods values (4, 'fine', 'D', 1, 1, '2024-02-01', '2024-02-01 10:11:12.3456', null, null, 0)"));
    const auto stored = [&](int id) {
        return conn->scalar(QStringLiteral("select cast(stamp as varchar(30)) from goods where id = %1").arg(id))
            .toString();
    };
    cds.open();
    ASSERT_TRUE(cds.locate(QStringLiteral("ID"), 4));
    Field* stamp = cds.fieldByName(QStringLiteral("STAMP"));
    EXPECT_EQ(stamp->asString(), QStringLiteral("2024-02-01 10:11:12.3456"));
    EXPECT_EQ(stamp->asDateTime(), QDateTime(QDate(2024, 2, 1), QTime(10, 11, 12, 345)));
    const QVariant read = stamp->value();

    // Bound as a parameter, it finds its row by equality.
    SqlQuery same(conn.get());
    same.setSql(QStringLiteral("select id from goods where stamp = :s"));
    same.params().find(QStringLiteral("s"))->setValue(read);
    same.open();
    EXPECT_EQ(same.recordCount(), 1);

    const struct {
        const char* path;
        int id;
        std::function<void(ClientDataset&)> write; // puts the new row into the client
        const char* expected;
    } cases[] = {
        {"copied into a new row", 10,
         [&](ClientDataset& c) {
             c.append();
             c.fieldByName(QStringLiteral("ID"))->setValue(10);
             c.fieldByName(QStringLiteral("STAMP"))->setValue(read);
             c.post();
         },
         "2024-02-01 10:11:12.3456"},
        {"typed as text", 11,
         [&](ClientDataset& c) {
             c.append();
             c.fieldByName(QStringLiteral("ID"))->setValue(11);
             c.fieldByName(QStringLiteral("STAMP"))->setText(QStringLiteral("2024-03-01 09:08:07.0005"));
             c.post();
         },
         "2024-03-01 09:08:07.0005"},
        {"carried in a packet", 12,
         [&](ClientDataset& c) {
             ClientDataset other;
             other.loadFromBytes(c.saveToBytes());
             ASSERT_TRUE(other.locate(QStringLiteral("ID"), 4));
             const QVariant v = other.fieldByName(QStringLiteral("STAMP"))->value();
             c.append();
             c.fieldByName(QStringLiteral("ID"))->setValue(12);
             c.fieldByName(QStringLiteral("STAMP"))->setValue(v);
             c.post();
         },
         "2024-02-01 10:11:12.3456"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        c.write(cds);
        EXPECT_EQ(errorOf([&] { cds.applyUpdates(); }), QString());
        EXPECT_EQ(stored(c.id), QString::fromLatin1(c.expected));
    }

    // A change log saved in a packet and applied from another client.
    ASSERT_TRUE(cds.locate(QStringLiteral("ID"), 4));
    cds.edit();
    cds.fieldByName(QStringLiteral("STAMP"))->setText(QStringLiteral("2024-02-01 10:11:12.3457"));
    cds.post();
    ClientDataset later;
    later.setProvider(&provider);
    later.loadFromBytes(cds.saveToBytes());
    EXPECT_EQ(errorOf([&] { later.applyUpdates(); }), QString());
    EXPECT_EQ(stored(4), QStringLiteral("2024-02-01 10:11:12.3457"));

    // Sorting and comparing see the fourth decimal.
    EXPECT_LT(compareValues(QVariant::fromValue(Timestamp{QDate(2024, 2, 1), 366'723'456}),
                            QVariant(QDateTime(QDate(2024, 2, 1), QTime(10, 11, 12, 346))), FieldType::DateTime, false),
              0);
}

} // namespace

TEST_F(Sql, DescribeGivesTheFieldsWithoutRunningTheStatement)
{
    // A statement that fails only when run: describing it succeeds.
    SqlQuery q(conn.get());
    q.setSql(QStringLiteral("select id, name, qty, 1/(id-id) as boom from goods where id=:id"));
    q.describe();
    EXPECT_FALSE(q.active());
    ASSERT_EQ(q.fields().size(), 4);
    EXPECT_EQ(q.fieldByName(QStringLiteral("NAME"))->dataType(), FieldType::String);
    EXPECT_EQ(q.fieldByName(QStringLiteral("QTY"))->dataType(), FieldType::Decimal);
    // Fields described keep their settings when the query is then opened.
    q.setSql(QStringLiteral("select id, name, qty from goods where id=:id"));
    q.describe();
    q.fieldByName(QStringLiteral("NAME"))->setDisplayLabel(QStringLiteral("名称"));
    q.params().setValue(QStringLiteral("id"), 1);
    q.open();
    EXPECT_EQ(q.recordCount(), 1);
    EXPECT_EQ(q.fieldByName(QStringLiteral("NAME"))->asString(), QStringLiteral("苹果"));
    EXPECT_EQ(q.fieldByName(QStringLiteral("NAME"))->displayLabel(), QStringLiteral("名称"));
}

// A query outside an explicit transaction reads in a read-only transaction of
// its own; one that writes (a selectable procedure, before or after its first
// row) is read again in a read-write one and its write stays, once; inside an
// explicit transaction the query uses that one.
TEST_F(Sql, QueriesReadReadOnlyAndWritingQueriesAreReadAgainReadWrite)
{
    conn->execute(QStringLiteral("create table log_rows (id integer)"));
    conn->execute(QStringLiteral("create procedure writes_first returns (n integer) as begin "
                                 "insert into log_rows values (1); n = 1; suspend; end"));
    conn->execute(QStringLiteral("create procedure writes_later returns (n integer) as begin "
                                 "n = 1; suspend; insert into log_rows values (2); n = 2; suspend; end"));
    const QString mode = QStringLiteral(
        "select mon$read_only from mon$transactions where mon$transaction_id = current_transaction");
    auto read = [&](const QString& sql) {
        SqlQuery q(conn.get());
        q.setSql(sql);
        q.open();
        QStringList out;
        for (q.first(); !q.eof(); q.next())
            out << q.fields()[0]->asString();
        return out.join(u',');
    };
    EXPECT_EQ(read(mode), QStringLiteral("1"));
    EXPECT_EQ(read(QStringLiteral("select * from writes_first")), QStringLiteral("1"));
    EXPECT_EQ(read(QStringLiteral("select * from writes_later")), QStringLiteral("1,2"));
    EXPECT_EQ(read(QStringLiteral("select id from log_rows order by id")), QStringLiteral("1,2"));
    // an error other than the refusal is not retried
    EXPECT_NE(errorOf([&] { read(QStringLiteral("select 1/0 from rdb$database")); }), QString());

    conn->startTransaction();
    EXPECT_EQ(read(mode), QStringLiteral("0"));
    conn->rollback();

    // the client dataset's provider reads the same way
    query.setSql(mode);
    cds.open();
    EXPECT_EQ(cds.fields()[0]->asString(), QStringLiteral("1"));
}

// A large read takes its rows from shared chunks: rows kept by a packet stay
// intact after the query closes and while later reads run, and a read after
// they are gone gives the same rows again.
TEST_F(Sql, RowsOfALargeReadOutliveTheQueryAndLaterReads)
{
    conn->execute(QStringLiteral("create table many (id integer not null primary key, name varchar(3000))"));
    conn->execute(QStringLiteral("execute block as declare i integer = 0; begin "
                                 "while (i < 3000) do begin "
                                 "insert into many values (:i, iif(mod(:i, 7) = 0, null, lpad('', mod(:i, 50), 'x') || :i)); "
                                 "i = i + 1; end "
                                 "insert into many values (3000, lpad('', 2500, 'y')); end"));
    auto expected = [](int i) {
        if (i == 3000)
            return QString(2500, u'y');
        if (i % 7 == 0)
            return QString();
        return QString(i % 50, u'x') + QString::number(i);
    };
    auto check = [&](Dataset& ds) {
        ASSERT_EQ(ds.recordCount(), 3001);
        int i = 0;
        for (ds.first(); !ds.eof(); ds.next(), ++i) {
            ASSERT_EQ(ds.fieldByName(QStringLiteral("ID"))->asInteger(), i);
            const QString want = expected(i);
            ASSERT_EQ(ds.fieldByName(QStringLiteral("NAME"))->isNull(), want.isNull()) << i;
            if (!want.isNull()) {
                ASSERT_EQ(ds.fieldByName(QStringLiteral("NAME"))->asString(), want) << i;
            }
        }
    };

    SqlQuery q(conn.get());
    q.setSql(QStringLiteral("select id, name from many order by id"));
    q.open();
    DataPacket kept = q.toPacket(false);
    q.close();
    for (int round = 0; round < 3; ++round) {
        q.open();
        check(q);
        q.close();
    }
    ClientDataset fromPacket;
    fromPacket.setData(kept);
    kept = DataPacket();
    check(fromPacket);
    // an edit keeps the row as read for the change log
    fromPacket.first();
    fromPacket.next();
    fromPacket.edit();
    fromPacket.fieldByName(QStringLiteral("NAME"))->setValue(QStringLiteral("改"));
    fromPacket.post();
    EXPECT_EQ(fromPacket.fieldByName(QStringLiteral("NAME"))->asString(), QStringLiteral("改"));
    EXPECT_EQ(fromPacket.fieldByName(QStringLiteral("NAME"))->oldValue().toString(), expected(1));
    fromPacket.close();
    q.open();
    check(q);
}

// Every column type a query reads, each in the cases its reading has to get
// right (extremes, nulls, scales, text on either side of every eight bytes,
// Chinese and four-byte characters, bytes in no character set, padding), read through a
// query and a client dataset: each cell as the statement itself gives it,
// and the ones whose reading is easy to get wrong spelled out.
TEST_F(Sql, EveryColumnTypeReadsAsTheStatementGivesIt)
{
    conn->execute(QStringLiteral(
        "create table every_type (id integer not null primary key, s smallint, i integer, b bigint, "
        "n41 numeric(4,1), n92 numeric(9,2), n184 numeric(18,4), f float, d double precision, "
        "dt date, tm time, ts timestamp, bo boolean, v varchar(30), c char(5), vn varchar(8) character set none, "
        "co char(4) character set octets, vo varchar(6) character set octets, mt blob sub_type text, bl blob)"));
    // One row per line: the columns after id, as SQL literals.
    const QStringList cases = {
        "0, 0, 0, 0, 0, 0, 0, 0, '1858-11-17', '00:00:00', '1858-11-17 00:00:00', false, '', '', '', x'', x'', '', x''",
        "-32768, -2147483648, -9223372036854775808, -999.9, -9999999.99, -922337203685477.5808, -0.1, -2.5e-300, "
        "'0001-01-01', '00:00:00.0001', '0001-01-01 00:00:00.0001', true, 'abcdefgh', 'ab', 'a', x'00', x'00ff', "
        "'备注', x'00FF10'",
        "32767, 2147483647, 9223372036854775807, 999.9, 9999999.99, 922337203685477.5807, 3.4e38, 1.7976931348623157e308, "
        "'9999-12-31', '23:59:59.9999', '9999-12-31 23:59:59.9999', true, 'abcdefghi', '12345', 'abcdefgh', x'41424344', "
        "x'414243444546', 'plain', x'41'",
        "-1, -1, -1, -0.1, -0.01, -0.0001, 1.5, 0.1, '1858-11-16', '12:34:56.7891', '1858-11-16 23:59:59.9999', false, "
        "'abcdefgh中', '中文', 'x y ', x'2020', x'20', '', x'00'",
        "1, 1, 1, 0.1, 0.01, 0.0001, -1.5, -0.1, '2024-02-29', '08:30:15.1230', '2024-02-29 08:30:15.1230', true, "
        "'中文字符一二三四五六七八九十', '中文字符五', ' ', x'C3', x'E4B8AD', '多行\n文本', x''",
        "7, 7, 7, 7, 7, 7, 7, 7, '2000-01-01', '00:00:01', '2000-01-01 00:00:01', false, "
        "'  前后有空格  ', ' a ', '  ', x'00000000', x'000000', 'x', x'FF'",
        "8, 8, 8, 8, 8, 8, 8, 8, '2000-01-02', '00:00:02', '2000-01-02 00:00:02', true, "
        "'𠀀x𠀁', '𠀀', 'é', x'01', x'01', '𠀀', x'01'",
        "9, 9, 9, 9, 9, 9, 9, 9, '2000-01-03', '00:00:03', '2000-01-03 00:00:03', false, "
        "'abcdefg𠀀z', 'A', 'abc', x'02', x'02', 'y', x'02'",
        "null, null, null, null, null, null, null, null, null, null, null, null, null, null, null, null, null, null, null",
        "10, 10, 10, 10, 10, 10, 10, 10, '2000-01-04', '00:00:04', '2000-01-04 00:00:04', true, "
        "x'EFBBBF' || 'bom', x'EFBBBF', 'nb', x'03', x'03', 'z', x'03'",
    };
    // Enough rows that most come from the shared chunks of a large read, each
    // case many times, nulls in between.
    constexpr int rows = 300;
    conn->startTransaction();
    for (int id = 0; id < rows; ++id)
        conn->execute(QStringLiteral("insert into every_type values (%1, %2)").arg(id).arg(cases[id % cases.size()]));
    conn->commit();

    const QString sql = QStringLiteral("select * from every_type order by id");
    auto sameAsStatement = [&](Dataset& ds, const char* what) {
        db::Statement st(conn.get());
        st.setSql(sql);
        st.execute();
        int n = 0;
        for (ds.first(); !ds.eof(); ds.next(), ++n) {
            ASSERT_TRUE(st.fetch()) << what;
            for (int c = 0; c < st.columnCount(); ++c) {
                const Field* f = ds.fields()[c];
                const QVariant want = st.value(c);
                ASSERT_EQ(f->isNull(), st.isNull(c)) << what << " row " << n << " " << f->fieldName().toStdString();
                if (st.isNull(c))
                    continue;
                ASSERT_EQ(f->value(), want) << what << " row " << n << " " << f->fieldName().toStdString() << ": "
                                            << f->asString().toStdString() << " / " << want.toString().toStdString();
                // exact numbers at their scale and texts as texts (times,
                // truth values and floating numbers are shown each in their
                // own way)
                const FieldType t = f->dataType();
                if ((isNumericType(t) && t != FieldType::Float && t != FieldType::Double) || isTextType(t)) {
                    ASSERT_EQ(f->asString(), st.stringValue(c)) << what << " row " << n << " " << f->fieldName().toStdString();
                }
            }
        }
        EXPECT_FALSE(st.fetch()) << what;
        EXPECT_EQ(n, rows) << what;
    };
    SqlQuery q(conn.get());
    q.setSql(sql);
    q.open();
    sameAsStatement(q, "query");
    SqlQuery source(conn.get());
    source.setSql(sql);
    Provider p;
    p.setDataset(&source);
    ClientDataset client;
    client.setProvider(&p);
    client.open();
    sameAsStatement(client, "client dataset");

    // Spelled out, one row of a case each.
    auto at = [&](int id, const char* name) {
        q.first();
        q.moveBy(id);
        EXPECT_EQ(q.fieldByName(QStringLiteral("ID"))->asInteger(), id);
        return q.fieldByName(QString::fromLatin1(name));
    };
    const int n = int(cases.size());
    EXPECT_EQ(at(n + 1, "S")->asInteger(), -32768);
    EXPECT_EQ(at(n + 1, "B")->asLargeInt(), std::numeric_limits<qint64>::min());
    EXPECT_EQ(at(n + 2, "B")->asLargeInt(), std::numeric_limits<qint64>::max());
    EXPECT_EQ(at(n + 1, "N41")->asString(), QStringLiteral("-999.9"));
    EXPECT_EQ(at(n + 1, "N41")->scale(), 1);
    EXPECT_EQ(at(n + 1, "N92")->asDecimal(), Decimal(-999999999, 2));
    EXPECT_EQ(at(n + 1, "N184")->asString(), QStringLiteral("-922337203685477.5808"));
    EXPECT_EQ(at(n + 3, "N184")->asString(), QStringLiteral("-0.0001"));
    EXPECT_EQ(at(n + 2, "D")->asFloat(), 1.7976931348623157e308);
    EXPECT_EQ(at(n + 1, "DT")->asDate(), QDate(1, 1, 1));
    EXPECT_EQ(at(n + 3, "DT")->asDate(), QDate(1858, 11, 16));
    EXPECT_EQ(at(n + 2, "TM")->value().toTime(), QTime(23, 59, 59, 999));
    EXPECT_EQ(at(n + 2, "TS")->asDateTime(), QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999)));
    EXPECT_TRUE(at(n + 1, "BO")->asBoolean());
    EXPECT_FALSE(at(n + 3, "BO")->asBoolean());
    EXPECT_EQ(at(n + 0, "V")->asString(), QString());
    EXPECT_FALSE(at(n + 0, "V")->isNull());
    EXPECT_EQ(at(n + 2, "V")->asString(), QStringLiteral("abcdefghi"));
    EXPECT_EQ(at(n + 3, "V")->asString(), QStringLiteral("abcdefgh中"));
    EXPECT_EQ(at(n + 4, "V")->asString(), QStringLiteral("中文字符一二三四五六七八九十"));
    EXPECT_EQ(at(n + 5, "V")->asString(), QStringLiteral("  前后有空格  "));
    EXPECT_EQ(at(n + 6, "V")->asString(), QStringLiteral("𠀀x𠀁"));
    EXPECT_EQ(at(n + 7, "V")->asString(), QStringLiteral("abcdefg𠀀z"));
    EXPECT_EQ(at(n + 1, "C")->asString(), QStringLiteral("ab   "));
    EXPECT_EQ(at(n + 2, "C")->asString(), QStringLiteral("12345"));
    EXPECT_EQ(at(n + 3, "C")->asString(), QStringLiteral("中文   "));
    EXPECT_EQ(at(n + 5, "C")->asString(), QStringLiteral(" a   "));
    EXPECT_EQ(at(n + 4, "VN")->asString(), QStringLiteral(" "));
    EXPECT_EQ(at(n + 2, "CO")->asBytes(), QByteArray("ABCD"));
    EXPECT_EQ(at(n + 0, "VO")->asBytes(), QByteArray());
    EXPECT_EQ(at(n + 4, "VO")->asBytes(), QByteArray("\xE4\xB8\xAD"));
    EXPECT_EQ(at(n + 4, "MT")->asString(), QStringLiteral("多行\n文本"));
    EXPECT_EQ(at(n + 1, "BL")->asBytes(), QByteArray("\x00\xFF\x10", 3));
    for (const char* name : {"S", "I", "B", "N41", "N92", "N184", "F", "D", "DT", "TM", "TS", "BO", "V", "C", "MT", "BL"})
        EXPECT_TRUE(at(n + 8, name)->isNull()) << name;
}

// Every character there is, stored as UTF-8 text, reads as the statement
// reads it: one, two, three and four bytes each, the characters Qt would
// treat apart (a byte-order mark leading a value, noncharacters) included.
TEST_F(Sql, TextOfEveryCharacterReadsAsTheStatementGivesIt)
{
    conn->execute(QStringLiteral("create table all_chars (id integer not null primary key, t varchar(8000))"));
    db::Statement ins(conn.get());
    ins.setSql(QStringLiteral("insert into all_chars values (:id, :t)"));
    ins.prepare();
    conn->startTransaction();
    int id = 0;
    QString chunk;
    auto flush = [&] {
        ins.params()[0].setValue(id++);
        ins.params()[1].setValue(chunk);
        ins.execute();
        chunk.clear();
    };
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF)
            continue;
        // the byte-order mark starts a value
        if (cp == 0xFEFF || chunk.size() >= 7990)
            flush();
        chunk += QString::fromUcs4(&cp, 1);
    }
    flush();
    const QChar mark(0xFEFF);
    for (const QString& t : {QString(mark), mark + u'a', u'a' + mark, QString(mark) + mark, QStringLiteral("\uFFFE\uFFFF")}) {
        chunk = t;
        flush();
    }
    conn->commit();

    const QString sql = QStringLiteral("select id, t from all_chars order by id");
    SqlQuery q(conn.get());
    q.setSql(sql);
    q.open();
    db::Statement st(conn.get());
    st.setSql(sql);
    st.execute();
    int n = 0;
    for (q.first(); !q.eof(); q.next(), ++n) {
        ASSERT_TRUE(st.fetch());
        const QString want = st.value(1).toString();
        const QString got = q.fields()[1]->asString();
        if (got != want) {
            qsizetype at = 0;
            while (at < got.size() && at < want.size() && got[at] == want[at])
                ++at;
            FAIL() << "row " << n << " differs at unit " << at << " of " << want.size() << ": "
                   << (at < got.size() ? int(got[at].unicode()) : -1) << " read, "
                   << (at < want.size() ? int(want[at].unicode()) : -1) << " given";
        }
    }
    EXPECT_FALSE(st.fetch());
    EXPECT_EQ(n, id);
}

// A long read builds its rows on a thread beside the fetch, from copies of
// the statement's messages: every row of one comes out as the statement
// itself gives it and in its order, before the building moves over, after,
// and across the runs the read comes in. The last column's text ends the
// message, now and then filling the whole of its declared bytes with
// four-byte characters, so a copy cut short shows. A read that fails midway
// throws the engine's error, and the query reads whole afterwards.
TEST_F(Sql, ALongReadBuildsEveryRowAsTheStatementGivesIt)
{
    conn->execute(QStringLiteral(
        "create table long_read (id integer not null primary key, s smallint, b bigint, n numeric(18,4), "
        "d double precision, f float, dt date, tm time, ts timestamp, bo boolean, c char(5), v varchar(30), "
        "tail varchar(500))"));
    // More than a run of 65,536 rows; every 11th cell of most columns null.
    constexpr int rows = 70001;
    conn->execute(QStringLiteral(
        "execute block as declare i integer = 0; begin while (i < %1) do begin "
        "insert into long_read values (:i, "
        "iif(mod(:i, 11) = 1, null, mod(:i * 7, 65535) - 32767), "
        "iif(mod(:i, 11) = 2, null, iif(mod(:i, 2) = 0, 1, -1) * cast(:i as bigint) * 131071 * 1000003), "
        "iif(mod(:i, 11) = 3, null, :i / 7.0000), "
        "iif(mod(:i, 11) = 4, null, :i * 1.25e-3), "
        "iif(mod(:i, 11) = 5, null, :i / 3.0e0), "
        "iif(mod(:i, 11) = 6, null, dateadd(:i day to date '1900-01-01')), "
        "iif(mod(:i, 11) = 7, null, dateadd(mod(:i, 86400) second to time '00:00:00')), "
        "iif(mod(:i, 11) = 8, null, dateadd(:i minute to timestamp '2000-01-01 00:00:00')), "
        "iif(mod(:i, 11) = 9, null, mod(:i, 2) = 0), "
        "iif(mod(:i, 5) = 0, '中', substring('abcde' from 1 for mod(:i, 6))), "
        "iif(mod(:i, 11) = 10, null, :i || lpad('', mod(:i, 20), '文')), "
        "decode(mod(:i, 4), 0, null, 1, lpad('', 500, '𠀀'), 2, lpad('', 500 - mod(:i, 7), '尾'), 'x' || :i)); "
        "i = i + 1; end end").arg(rows));

    auto sameAsStatement = [&](SqlQuery& q, const QString& sql) {
        db::Statement st(conn.get());
        st.setSql(sql);
        st.execute();
        int n = 0;
        for (q.first(); !q.eof(); q.next(), ++n) {
            ASSERT_TRUE(st.fetch()) << "row " << n;
            for (int c = 0; c < st.columnCount(); ++c) {
                const Field* f = q.fields()[c];
                ASSERT_EQ(f->isNull(), st.isNull(c)) << "row " << n << " " << f->fieldName().toStdString();
                if (st.isNull(c))
                    continue;
                const QVariant want = st.value(c);
                ASSERT_EQ(f->value(), want) << "row " << n << " " << f->fieldName().toStdString() << ": "
                                            << f->asString().toStdString() << " / " << want.toString().toStdString();
            }
        }
        EXPECT_FALSE(st.fetch());
        EXPECT_EQ(n, rows);
    };
    const QString sql = QStringLiteral("select * from long_read order by id");
    SqlQuery q(conn.get());
    q.setSql(sql);
    q.open();
    sameAsStatement(q, sql);
    // The text that fills its column, spelled out.
    q.first();
    q.moveBy(4 * 1000 + 1);
    EXPECT_EQ(q.fieldByName(QStringLiteral("TAIL"))->asString(), QStringLiteral("𠀀").repeated(500));
    EXPECT_EQ(q.fieldByName(QStringLiteral("TAIL"))->asString().toUtf8().size(), 2000);

    q.close();
    q.setSql(QStringLiteral("select id, tail, 1 / (id - 69000) as cut from long_read order by id"));
    EXPECT_NE(errorOf([&] { q.open(); }), QString());
    EXPECT_FALSE(q.active());
    q.setSql(sql);
    q.open();
    sameAsStatement(q, sql);
}
