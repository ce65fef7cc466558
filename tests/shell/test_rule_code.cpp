// Codes built from coding rules, with real CMSMM rows and a real master table.

#include "test_session_lists_fixture.h"

#include "core/helpers.h"
#include "platform/data/clientdataset.h"

using namespace shelltest;

namespace {

// Checks build_rule_code end to end: a test writes coding rules as CMSMM rows, loads them with
// load_code_rules and compares the code built with the expected text. Rules are taken from the
// loaded list, while the T_ITEM codes that a sequence number continues from are looked up at each
// build, so codes may change between builds without another load. In the rows used here kind 1 is
// fixed text, 2 a field of the dataset, and 3 a date part, a sequence number or a variable.
struct Seg {
    const char* kind;
    const char* value;
    int start;
    int length;
};

class RuleCodeTest : public ShellDbTest {
protected:
    void SetUp() override
    {
        ShellDbTest::SetUp();
        // A fixed clock makes the date parts predictable: YYYY gives 2024, and mm and dd give 05
        // and 06.
        session_clock = QDateTime(QDate(2024, 5, 6), QTime(10, 0));
        item.addFieldDef(QStringLiteral("item_kind"), rv::FieldType::String, 20);
        item.createDataSet();
        item.append();
        // The blanks test trimming: start 1 with length 2 must give AB, counted from the trimmed
        // text.
        item.fieldByName(QStringLiteral("item_kind"))->setAsString(QStringLiteral(" ABCDE "));
        item.post();
    }

    // Writes one CMSMM row for each segment, numbered from 1 in list order. The rule has no effect
    // until load_code_rules runs. Rule name and number form the table's primary key, so a name can
    // be written only once unless its rows are deleted first.
    void rule(const QString& name, std::initializer_list<Seg> segs)
    {
        int order = 0;
        for (const Seg& s : segs) {
            rv::db::Params p;
            p.add(QStringLiteral("r")).setValue(name);
            p.add(QStringLiteral("o")).setValue(++order);
            p.add(QStringLiteral("k")).setValue(QString::fromLatin1(s.kind));
            p.add(QStringLiteral("v")).setValue(QString::fromUtf8(s.value));
            p.add(QStringLiteral("s")).setValue(s.start);
            p.add(QStringLiteral("l")).setValue(s.length);
            dm->morvi_erp.execute(
                QStringLiteral("INSERT INTO CMSMM (MM001, MM002, MM003, MM004, MM005, MM006) VALUES (:r,:o,:k,:v,:s,:l)"),
                p);
        }
    }

    // Inserts on morvi_erp without a transaction of its own, so inside a caller's transaction the
    // codes vanish with its rollback.
    void codes(const QStringList& list)
    {
        for (const QString& c : list) {
            rv::db::Params p;
            p.add(QStringLiteral("c")).setValue(c);
            dm->morvi_erp.execute(QStringLiteral("INSERT INTO T_ITEM (ITEM_NO) VALUES (:c)"), p);
        }
    }

    // The code, or the error text prefixed with "!".
    QString build(const QString& name, bool with_dataset = true, const QString& field = QStringLiteral("item_no"),
                  const QString& table = QStringLiteral("t_item"))
    {
        // A preset text shows whether the output was really overwritten: an expected empty code,
        // as for F6, would otherwise also pass if nothing had been assigned.
        QString code = QStringLiteral("stale");
        try {
            lists->build_rule_code(name, with_dataset ? &item : nullptr, code, field, table);
        } catch (const rv::DataError& e) {
            // Only a DataError becomes text to compare; another exception type fails the test.
            return u'!' + e.message();
        }
        return code;
    }

    rv::ClientDataset item;
};

} // namespace

TEST_F(RuleCodeTest, SequenceFollowsTheLargestCodeOfThePrefix)
{
    rule(QStringLiteral("R1"), {{"1", " A ", 0, 0}, {"3", "YYYY", 0, 0}, {"3", "no", 0, 4}});
    lists->load_code_rules();
    // The list holds one entry for each segment, not one for each rule.
    ASSERT_EQ(lists->code_rules->size(), 3u);

    struct Case {
        QStringList existing;
        const char* expect;
    };
    // In the second case the prefix is A2024 and the number has four digits: 0017 is the largest,
    // so 0018 follows. A20230099 and B20249999 have other prefixes, and A2024001 has only three
    // digits after the prefix.
    const Case cases[] = {
        {{}, "A20240001"},
        {{"A20240017", "A20230099", "B20249999", "A2024001"}, "A20240018"},
        {{"A2024ABCD"}, "A20240001"},          // not a number: starts again at 1
        {{"A20249998"}, "A20249999"},
        {{"A20249999"}, "!编码原则R1的流水号已超出4位,无法生成新编码!"}, // refused, not wrapped to 0000
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.existing.join(u',').toStdString());
        // Codes left from the case before would raise the largest number; the loaded rules stay
        // valid.
        erp_exec(QStringLiteral("DELETE FROM T_ITEM"));
        codes(c.existing);
        EXPECT_EQ(build(QStringLiteral("R1")), QString::fromUtf8(c.expect));
    }
}

TEST_F(RuleCodeTest, SequenceSeesTheCallersTransaction)
{
    rule(QStringLiteral("R1"), {{"1", "A", 0, 0}, {"3", "yyyy", 0, 0}, {"3", "no", 0, 4}});
    lists->load_code_rules();
    codes({QStringLiteral("A20240017")});
    TTransactionDesc td;
    ASSERT_TRUE(dm->start_trans(td));
    // The save inserted a code of its own that is not committed yet.
    codes({QStringLiteral("A20240018")});
    EXPECT_EQ(build(QStringLiteral("R1")), QStringLiteral("A20240019"));
    dm->rollback_trans(td);
    // The rollback removed 0018, so 0017 is the largest again and 0018 is given out a second time.
    EXPECT_EQ(build(QStringLiteral("R1")), QStringLiteral("A20240018"));
}

TEST_F(RuleCodeTest, SegmentsAndCutting)
{
    // The variable's value is XYZ12: V1 takes its last two characters, 12, and V2 takes three from
    // the second on, YZ1.
    global_params << QStringLiteral("@mat_code_type=XYZ12");
    rule(QStringLiteral("F1"), {{"2", "item_kind", 1, 2}});
    rule(QStringLiteral("F2"), {{"2", "item_kind", 0, 3}});
    // A negative length counts from the end and ignores the start: ABCDE less one character is
    // ABCD, although the start is 2.
    rule(QStringLiteral("F3"), {{"2", "item_kind", 2, -1}});
    // Length 0 ignores the start as well, so 9 does no harm here, whereas F6 with length 2 gives
    // an empty text.
    rule(QStringLiteral("F4"), {{"2", "item_kind", 9, 0}});
    rule(QStringLiteral("F5"), {{"2", "item_kind", 4, 9}});
    rule(QStringLiteral("F6"), {{"2", "item_kind", 9, 2}});
    rule(QStringLiteral("D1"), {{"3", "mm", 0, 0}, {"1", "-", 0, 0}, {"3", "dd", 0, 0}});
    rule(QStringLiteral("V1"), {{"3", "@mat_code_type", 0, 2}});
    rule(QStringLiteral("V2"), {{"3", "@mat_code_type", 2, 3}});
    rule(QStringLiteral("E1"), {{"1", "P", 0, 0}, {"2", "nofield", 0, 0}});
    rule(QStringLiteral("E2"), {{"3", "nosuchvar", 0, 0}});
    rule(QStringLiteral("W1"), {{"1", "P", 0, 0}, {"2", "item_kind", 0, 0}, {"9", "x", 0, 0}});
    rule(QStringLiteral("N0"), {{"1", "Z", 0, 0}, {"3", "no", 0, 0}});
    lists->load_code_rules();
    // This code shares N0's prefix, but Q is no number, so the sequence still begins at 1.
    codes({QStringLiteral("ZQ")});

    struct Case {
        const char* rule;
        bool with_dataset;
        const char* expect;
    };
    const Case cases[] = {
        {"F1", true, "AB"},     // start 1, length 2
        {"F2", true, "CDE"},    // start 0: the last characters
        {"F3", true, "ABCD"},   // negative length drops the end
        {"F4", true, "ABCDE"},  // length 0: whole text
        {"F5", true, "DE"},     // runs past the end
        {"F6", true, ""},       // starts past the end
        {"D1", true, "05-06"},
        {"V1", true, "12"},
        {"V2", true, "YZ1"},
        {"E1", true, "!编码原则设置错误,字段不存在:nofield"},
        {"E2", true, "!编码原则设置错误,变量不存在:nosuchvar"},
        // Without a dataset a field segment adds nothing, nor does an unknown kind.
        {"W1", false, "P"},
        {"W1", true, "PABCDE"},
        // Length 0: the whole 20-digit text.
        {"N0", true, "Z00000000000000000001"},
        {"nothing", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        EXPECT_EQ(build(QString::fromLatin1(c.rule), c.with_dataset), QString::fromUtf8(c.expect));
    }
}

TEST_F(RuleCodeTest, NamesSplicedIntoTheSequenceQueryMustBePlain)
{
    rule(QStringLiteral("R1"), {{"1", "A", 0, 0}, {"3", "no", 0, 3}});
    lists->load_code_rules();
    codes({QStringLiteral("A007")});
    // The plain names succeed first, which ties the refusals below to the names and not to the
    // rule.
    EXPECT_EQ(build(QStringLiteral("R1")), QStringLiteral("A008"));
    EXPECT_TRUE(build(QStringLiteral("R1"), true, QStringLiteral("item_no) from t_item --"))
                    .startsWith(QStringLiteral("!编码原则设置错误,字段名或表名无效:")));
    EXPECT_TRUE(build(QStringLiteral("R1"), true, QStringLiteral("item_no"), QStringLiteral("t_item; drop"))
                    .startsWith(QStringLiteral("!编码原则设置错误,字段名或表名无效:")));
    // A prefix holding a quote is a value, not SQL.
    erp_exec(QStringLiteral("DELETE FROM CMSMM"));
    // Deleting the rows does not touch the rules already loaded, so the old list is released and
    // an empty one put in place before loading again.
    lists->free_code_rules();
    lists->code_rules = std::make_unique<Tcode_list>();
    rule(QStringLiteral("Q1"), {{"1", "A'B", 0, 0}, {"3", "no", 0, 2}});
    lists->load_code_rules();
    codes({QStringLiteral("A'B07")});
    EXPECT_EQ(build(QStringLiteral("Q1")), QStringLiteral("A'B08"));
}

TEST_F(RuleCodeTest, MissingRuleTableLoadsNothing)
{
    erp_exec(QStringLiteral("DROP TABLE CMSMM"));
    lists->load_code_rules();
    // EXPECT rather than ASSERT, because a failure must not leave the test before the table is
    // created again.
    EXPECT_TRUE(lists->code_rules->empty());
    // Put it back for the other tests of this process.
    erp_exec(QStringLiteral("CREATE TABLE CMSMM (MM001 VARCHAR(10) NOT NULL, MM002 INTEGER NOT NULL, MM003 CHAR(1), "
                            "MM004 VARCHAR(50), MM005 INTEGER, MM006 INTEGER, PRIMARY KEY (MM001, MM002))"));
}
