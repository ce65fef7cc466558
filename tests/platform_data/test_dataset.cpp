#include "fixture.h"

#include "platform/data/column_text.h"
#include "support/peak_memory.h"

#include <algorithm>


using namespace rv;
using rvtest::addItem;
using rvtest::errorOf;
using rvtest::ids;

namespace {

class Items : public ::testing::Test {
protected:
    void SetUp() override
    {
        rvtest::defineItems(ds);
        ds.createDataSet();
        addItem(ds, 3, QStringLiteral("苹果"), QStringLiteral("1.5"), QDate(2024, 3, 1));
        addItem(ds, 1, QStringLiteral("banana"), QStringLiteral("20"), QDate(2024, 1, 15));
        addItem(ds, 2, QStringLiteral("Cherry"), QString(), QDate(2023, 12, 31));
        addItem(ds, 4, QString(), QStringLiteral("-0.0001"), QDate());
        ds.mergeChangeLog();
        ds.first();
    }
    Field* f(const char* name) { return ds.fieldByName(QString::fromLatin1(name)); }
    ClientDataset ds;
};

TEST_F(Items, NavigationKeepsBofEofAndRecordNumbers)
{
    EXPECT_EQ(ds.recordCount(), 4);
    EXPECT_TRUE(ds.bof());
    EXPECT_FALSE(ds.eof());
    EXPECT_EQ(ds.recNo(), 1);
    ds.next();
    EXPECT_FALSE(ds.bof());
    EXPECT_EQ(f("ID")->asInteger(), 1);
    ds.last();
    EXPECT_TRUE(ds.eof());
    EXPECT_EQ(ds.recNo(), 4);
    ds.next(); // stays on the last record
    EXPECT_EQ(ds.recNo(), 4);
    ds.prior();
    EXPECT_FALSE(ds.eof());
    EXPECT_EQ(ds.recNo(), 3);
    EXPECT_EQ(ds.moveBy(-10), -2);
    EXPECT_TRUE(ds.bof());
    ds.setRecNo(3);
    EXPECT_EQ(f("ID")->asInteger(), 2);
    EXPECT_EQ(ids(ds), (QList<int>{3, 1, 2, 4}));

    ClientDataset empty;
    rvtest::defineItems(empty);
    empty.createDataSet();
    EXPECT_TRUE(empty.bof());
    EXPECT_TRUE(empty.eof());
    EXPECT_EQ(empty.recNo(), 0);
    EXPECT_TRUE(f("ID")->dataset() == &ds);
    EXPECT_TRUE(empty.fieldByName(QStringLiteral("id"))->isNull());
}

TEST_F(Items, FieldValuesAndTexts)
{
    ds.setRecNo(4);
    EXPECT_TRUE(f("NAME")->isNull());
    EXPECT_EQ(f("NAME")->asString(), QString());
    EXPECT_EQ(f("QTY")->asDecimal(), Decimal(-1, 4));
    EXPECT_EQ(f("QTY")->asString(), QStringLiteral("-0.0001"));
    ds.first();
    EXPECT_EQ(f("NAME")->asString(), QStringLiteral("苹果"));
    EXPECT_EQ(f("QTY")->value().value<Decimal>(), Decimal(15000, 4));
    EXPECT_EQ(f("QTY")->asString(), QStringLiteral("1.5000"));
    EXPECT_EQ(f("DAY")->asString(), QStringLiteral("2024-03-01"));
    f("QTY")->setDisplayFormat(QStringLiteral("#,##0.00"));
    f("DAY")->setDisplayFormat(QStringLiteral("yyyy/mm/dd"));
    EXPECT_EQ(f("QTY")->displayText(), QStringLiteral("1.50"));
    EXPECT_EQ(f("DAY")->displayText(), QStringLiteral("2024/03/01"));
    EXPECT_EQ(f("QTY")->text(), QStringLiteral("1.5000")); // edit text ignores the display format

    f("NAME")->onGetText = [](Field& fld, QString& text, bool display) {
        text = (display ? QStringLiteral("D:") : QStringLiteral("E:")) + fld.asString();
    };
    EXPECT_EQ(f("NAME")->displayText(), QStringLiteral("D:苹果"));
    EXPECT_EQ(f("NAME")->text(), QStringLiteral("E:苹果"));

    ds.edit();
    f("QTY")->onSetText = [](Field& fld, const QString& text) { fld.setValue(text.isEmpty() ? QVariant() : QVariant(text + QStringLiteral("0"))); };
    f("QTY")->setText(QStringLiteral("12.3"));
    EXPECT_EQ(f("QTY")->asDecimal(), Decimal(123000, 4));
    f("QTY")->setText(QString());
    EXPECT_TRUE(f("QTY")->isNull());
    f("QTY")->onSetText = nullptr;
    EXPECT_NE(errorOf([&] { f("QTY")->setText(QStringLiteral("abc")); }).indexOf(QStringLiteral("QTY")), -1);
    EXPECT_NE(errorOf([&] { f("ID")->setValue(QStringLiteral("9999999999")); }), QString());
    ds.cancel();
    EXPECT_EQ(f("QTY")->asDecimal(), Decimal(15000, 4));
}

// The change set of one edited row among half a million holds that row and
// takes memory for it alone: nothing of the rows left as they were is
// copied on the way (a save of one order over a large table writes its
// change set twice, once for the database and once for the log).
TEST(ChangeSet, OfOneRowAmongManyTakesNoMemoryForTheOthers)
{
    if (testsupport::under_address_sanitizer)
        GTEST_SKIP() << "AddressSanitizer's memory is not the program's";
    ClientDataset ds;
    ds.addFieldDef(QStringLiteral("ID"), FieldType::Integer, 0, true);
    ds.createDataSet();
    ds.setLogChanges(false);
    constexpr int rows = 500000;
    for (int i = 1; i <= rows; ++i) {
        ds.append();
        ds.fieldByName(QStringLiteral("ID"))->setValue(i);
        ds.post();
    }
    ds.setLogChanges(true);
    ds.last();
    ds.edit();
    ds.fieldByName(QStringLiteral("ID"))->setValue(0);
    ds.post();
    const testsupport::PeakMemory peak;
    const DataPacket delta = ds.delta();
    // Half a million row entries would be some 12 MB.
    EXPECT_LT(peak.rise_kb(), 2048);
    ASSERT_EQ(delta.rows.size(), 2u); // the old row, then what changed
    EXPECT_EQ(delta.rows[1].status, std::uint8_t(UpdateStatus::Modified));
}

// The readers of metadata rows: CHAR flags come back padded, most flags are
// compared exactly and some in either case, and a column a cache lacks reads
// as empty.
TEST(ColumnReaders, TextAndFlags)
{
    ClientDataset ds;
    ds.addFieldDef(QStringLiteral("FLAG"), FieldType::FixedChar, 3);
    ds.addFieldDef(QStringLiteral("NAME"), FieldType::String, 20);
    ds.createDataSet();
    struct Case {
        const char* stored; // nullptr: null
        const char* text;
        bool yes, yes_any_case, yes_unless_n, yes_unless_n_any_case;
    } cases[] = {
        {"Y", "Y", true, true, true, true},       {"y", "y", false, true, true, true},
        {" Y ", "Y", true, true, true, true},     {"N", "N", false, false, false, false},
        {"n", "n", false, false, true, false},    {"X", "X", false, false, true, true},
        {nullptr, "", false, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "null");
        ds.append();
        if (c.stored)
            ds.fieldByName(QStringLiteral("FLAG"))->setAsString(QString::fromLatin1(c.stored));
        ds.fieldByName(QStringLiteral("NAME"))->setAsString(QStringLiteral("  名称 "));
        ds.post();
        const QString flag = column_text(ds, QStringLiteral("flag"));
        EXPECT_EQ(flag, QString::fromLatin1(c.text));
        EXPECT_EQ(yes_no(flag), c.yes);
        EXPECT_EQ(yes_no(flag, Qt::CaseInsensitive), c.yes_any_case);
        EXPECT_EQ(yes_no(flag, Qt::CaseSensitive, true), c.yes_unless_n);
        EXPECT_EQ(yes_no(flag, Qt::CaseInsensitive, true), c.yes_unless_n_any_case);
        EXPECT_EQ(column_text(ds, QStringLiteral("NAME")), QStringLiteral("名称"));
        EXPECT_EQ(column_text(ds, QStringLiteral("ABSENT")), QString());
    }
}

TEST(Formats, NumbersAndDates)
{
    struct Case { const char* fmt; const char* value; const char* expected; } cases[] = {
        {"#,##0.00", "1234567.891", "1,234,567.89"},
        {"0.00", "-0.004", "0.00"},
        {"0.00", "-2.5", "-2.50"},
        {"#.##", "0.5", ".5"},
        {"0000", "42", "0042"},
        {"#,##0.00;(#,##0.00)", "-1234.5", "(1,234.50)"},
        {"0.00;-0.00;'零'", "0", "零"},
        {"#,##0", "999.5", "1,000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatDecimal(QString::fromUtf8(c.fmt), Decimal::fromString(QString::fromLatin1(c.value))),
                  QString::fromUtf8(c.expected)) << c.fmt << " " << c.value;
    const QDateTime t(QDate(2024, 5, 6), QTime(7, 8, 9, 12));
    EXPECT_EQ(formatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), t), QStringLiteral("2024-05-06 07:08:09"));
    EXPECT_EQ(formatDateTime(QStringLiteral("yy/m/d hh:mm"), t), QStringLiteral("24/5/6 07:08"));
    EXPECT_EQ(formatDateTime(QStringLiteral("hh:mm:ss.zzz"), t), QStringLiteral("07:08:09.012"));
}

// A number typed with more places than anything holds is still the number
// it shows: a column takes it rounded to its places (QTY has four); kept at
// its own scale it is a value only when the places past eighteen are zeros.
TEST_F(Items, LongDecimalTextsRoundToTheColumn)
{
    struct Case {
        const char* text;
        const char* stored; // nullptr: refused
    } cases[] = {
        {"1.12345678901234567890123456789", "1.1235"},
        {"-1.12345678901234567890123456789", "-1.1235"},
        {"0.99994999999999999999999999999999999999", "0.9999"},
        {"0.99995000000000000000000000000000000001", "1.0000"},
        {"00000000000000000000000000000000000000042.5", "42.5000"},
        {"1.2.3", nullptr},
        {"123456789012345678901234567890.5", nullptr},
    };
    ds.first();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ds.edit();
        const QString error = errorOf([&] { f("QTY")->setAsString(QString::fromLatin1(c.text)); });
        if (c.stored) {
            EXPECT_TRUE(error.isEmpty()) << error.toStdString();
            EXPECT_EQ(f("QTY")->asDecimal().toString(), QString::fromLatin1(c.stored));
        } else {
            EXPECT_FALSE(error.isEmpty());
        }
        ds.cancel();
    }
    // At the text's own scale.
    bool ok = false;
    EXPECT_EQ(Decimal::fromString(u"2.50000000000000000000000000000", -1, &ok).toString(),
              QStringLiteral("2.500000000000000000"));
    EXPECT_TRUE(ok);
    Decimal::fromString(u"2.5000000000000000000000000000001", -1, &ok);
    EXPECT_FALSE(ok);
}

TEST_F(Items, EventsComeInTheirOrder)
{
    QStringList log;
    auto rec = [&](const char* name) { return [&log, name](Dataset&) { log << QString::fromLatin1(name); }; };
    ds.beforeInsert = rec("beforeInsert");
    ds.afterInsert = rec("afterInsert");
    ds.onNewRecord = [&](Dataset& d) {
        log << QStringLiteral("onNewRecord");
        d.fieldByName(QStringLiteral("NAME"))->setValue(QStringLiteral("新"));
    };
    ds.beforeEdit = rec("beforeEdit");
    ds.afterEdit = rec("afterEdit");
    ds.beforePost = rec("beforePost");
    ds.afterPost = rec("afterPost");
    ds.beforeCancel = rec("beforeCancel");
    ds.afterCancel = rec("afterCancel");
    ds.beforeDelete = rec("beforeDelete");
    ds.afterDelete = rec("afterDelete");
    ds.beforeScroll = rec("beforeScroll");
    ds.afterScroll = rec("afterScroll");
    f("ID")->onChange = [&](Field&) { log << QStringLiteral("ID.onChange"); };

    ds.append();
    f("ID")->setValue(9);
    ds.post();
    EXPECT_EQ(log, (QStringList{"beforeInsert", "beforeScroll", "onNewRecord", "afterInsert", "afterScroll",
                                "ID.onChange", "beforePost", "afterPost"}));
    log.clear();
    ds.edit();
    f("ID")->setValue(10);
    ds.cancel();
    ds.deleteRecord();
    EXPECT_EQ(log, (QStringList{"beforeEdit", "afterEdit", "ID.onChange", "beforeCancel", "afterCancel",
                                "beforeDelete", "beforeScroll", "afterDelete", "afterScroll"}));
    log.clear();
    // a new record with nothing but its defaults is dropped when the user moves on
    ds.append();
    ds.first();
    EXPECT_EQ(log, (QStringList{"beforeInsert", "beforeScroll", "onNewRecord", "afterInsert", "afterScroll",
                                "beforeCancel", "afterCancel", "beforeScroll", "afterScroll"}));
    EXPECT_EQ(ds.recordCount(), 4);
    // a before-event that aborts stops the operation
    ds.beforeEdit = [](Dataset&) { throw Abort(); };
    EXPECT_THROW(ds.edit(), Abort);
    EXPECT_EQ(ds.state(), DatasetState::Browse);
}

TEST_F(Items, InsertAppendEditPostCancelDelete)
{
    ds.setRecNo(2); // id 1
    ds.insert();
    EXPECT_EQ(ds.state(), DatasetState::Insert);
    EXPECT_EQ(ds.recordCount(), 4); // the new record counts once it is posted
    f("ID")->setValue(7);
    ds.post();
    EXPECT_EQ(ids(ds), (QList<int>{3, 7, 1, 2, 4}));

    ds.setRecNo(1);
    ds.edit();
    f("NAME")->setValue(QStringLiteral("梨"));
    EXPECT_EQ(f("NAME")->oldValue().toString(), QStringLiteral("苹果"));
    ds.post();
    EXPECT_EQ(f("NAME")->asString(), QStringLiteral("梨"));
    EXPECT_EQ(f("NAME")->oldValue().toString(), QStringLiteral("苹果"));

    ds.edit();
    f("NAME")->setValue(QStringLiteral("x"));
    ds.cancel();
    EXPECT_EQ(f("NAME")->asString(), QStringLiteral("梨"));

    // required field
    ds.append();
    f("NAME")->setValue(QStringLiteral("无号"));
    EXPECT_NE(errorOf([&] { ds.post(); }).indexOf(QStringLiteral("ID")), -1);
    EXPECT_EQ(ds.state(), DatasetState::Insert);
    ds.cancel();
    EXPECT_EQ(ds.recordCount(), 5);

    ds.last();
    ds.deleteRecord();
    EXPECT_EQ(ds.recordCount(), 4);
    EXPECT_EQ(f("ID")->asInteger(), 2);
    EXPECT_TRUE(ds.eof());

    // outside edit state values cannot be set; read-only fields and datasets refuse
    EXPECT_NE(errorOf([&] { f("ID")->setValue(1); }), QString());
    f("ID")->setReadOnly(true);
    ds.edit();
    EXPECT_NE(errorOf([&] { f("ID")->setValue(1); }), QString());
    ds.cancel();
    ds.setReadOnly(true);
    EXPECT_NE(errorOf([&] { ds.edit(); }), QString());
    EXPECT_NE(errorOf([&] { ds.append(); }), QString());
    EXPECT_NE(errorOf([&] { ds.deleteRecord(); }), QString());
    ds.setReadOnly(false);

    // edit on an empty dataset starts an insert
    ClientDataset e;
    rvtest::defineItems(e);
    e.createDataSet();
    e.edit();
    EXPECT_EQ(e.state(), DatasetState::Insert);
}

TEST_F(Items, DeltaOfEditInsertAndDelete)
{
    EXPECT_EQ(ds.changeCount(), 0);
    ds.first(); // id 3
    ds.edit();
    f("NAME")->setValue(QStringLiteral("红苹果"));
    ds.post();
    ds.append();
    f("ID")->setValue(5);
    f("QTY")->setValue(QStringLiteral("2.25"));
    ds.post();
    ASSERT_TRUE(ds.locate(QStringLiteral("ID"), 2));
    ds.deleteRecord();
    EXPECT_EQ(ds.changeCount(), 3);

    ClientDataset log;
    log.setData(ds.delta());
    ASSERT_EQ(log.recordCount(), 4);
    log.first();
    EXPECT_EQ(log.updateStatus(), UpdateStatus::Unmodified); // the old row of the edit
    EXPECT_EQ(log.fieldByName(QStringLiteral("NAME"))->asString(), QStringLiteral("苹果"));
    EXPECT_EQ(log.fieldByName(QStringLiteral("ID"))->asInteger(), 3);
    log.next();
    EXPECT_EQ(log.updateStatus(), UpdateStatus::Modified); // only what changed
    EXPECT_EQ(log.fieldByName(QStringLiteral("NAME"))->asString(), QStringLiteral("红苹果"));
    EXPECT_TRUE(log.fieldByName(QStringLiteral("ID"))->isNull());
    log.next();
    EXPECT_EQ(log.updateStatus(), UpdateStatus::Inserted);
    EXPECT_EQ(log.fieldByName(QStringLiteral("QTY"))->asDecimal(), Decimal(22500, 4));
    log.next();
    EXPECT_EQ(log.updateStatus(), UpdateStatus::Deleted);
    EXPECT_EQ(log.fieldByName(QStringLiteral("ID"))->asInteger(), 2);
    EXPECT_EQ(log.fieldByName(QStringLiteral("NAME"))->asString(), QStringLiteral("Cherry"));

    // an inserted record that is deleted again leaves no trace
    ds.append();
    f("ID")->setValue(6);
    ds.post();
    ds.deleteRecord();
    EXPECT_EQ(ds.changeCount(), 3);

    ClientDataset copy;
    copy.setData(ds.data());
    copy.cancelUpdates();
    EXPECT_EQ(ids(copy), (QList<int>{3, 1, 2, 4}));
    copy.first();
    EXPECT_EQ(copy.fieldByName(QStringLiteral("NAME"))->asString(), QStringLiteral("苹果"));

    ds.mergeChangeLog();
    EXPECT_EQ(ds.changeCount(), 0);
    EXPECT_EQ(ids(ds), (QList<int>{3, 1, 4, 5}));
    ds.first();
    EXPECT_EQ(f("NAME")->oldValue().toString(), QStringLiteral("红苹果"));
    EXPECT_TRUE(ds.delta().rows.empty());

    // without a change log nothing is recorded
    ds.setLogChanges(false);
    ds.edit();
    f("NAME")->setValue(QStringLiteral("y"));
    ds.post();
    ds.deleteRecord();
    EXPECT_EQ(ds.changeCount(), 0);
    EXPECT_EQ(ds.recordCount(), 3);
}

// What a change brings with it (who made it) is written only when the
// record is stored with a change: an edit posted as it was leaves the
// record unchanged and out of the change log.
TEST_F(Items, WhatAChangeBringsIsWrittenOnlyWithAChange)
{
    int calls = 0;
    ds.beforePostChange = [&](Dataset& d) {
        ++calls;
        d.fieldByName(QStringLiteral("DAY"))->setValue(QDate(2030, 1, 1));
    };
    ds.first(); // id 3
    ds.edit();
    f("NAME")->setValue(QStringLiteral("苹果"));
    ds.post();
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(ds.changeCount(), 0);
    EXPECT_EQ(f("DAY")->asDate(), QDate(2024, 3, 1));

    ds.edit();
    f("NAME")->setValue(QStringLiteral("青苹果"));
    ds.post();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(ds.changeCount(), 1);
    EXPECT_EQ(f("DAY")->asDate(), QDate(2030, 1, 1));
    EXPECT_EQ(f("NAME")->asString(), QStringLiteral("青苹果"));
}

// The values of a column over the records in view and, when asked, the
// records deleted since the last merge: a key a deletion not yet saved
// still holds in the database.
TEST_F(Items, StoredValuesCoverTheDeletionsNotYetMerged)
{
    const auto ids_seen = [&](bool withDeleted) {
        QList<int> out;
        ds.forEachStoredValue(*f("ID"), withDeleted, [&](const QVariant& v) { out << v.toInt(); });
        std::sort(out.begin(), out.end());
        return out;
    };
    ASSERT_TRUE(ds.locate(QStringLiteral("ID"), 4));
    ds.deleteRecord();
    ds.append();
    f("ID")->setValue(9);
    ds.post();
    ds.append();
    f("ID")->setValue(8);
    ds.post();
    ds.deleteRecord(); // inserted here: never stored, nothing to keep clear of
    EXPECT_EQ(ids_seen(false), (QList<int>{1, 2, 3, 9}));
    EXPECT_EQ(ids_seen(true), (QList<int>{1, 2, 3, 4, 9}));
    ds.mergeChangeLog();
    EXPECT_EQ(ids_seen(true), (QList<int>{1, 2, 3, 9}));
}

TEST_F(Items, LocateAndLookup)
{
    EXPECT_TRUE(ds.locate(QStringLiteral("NAME"), QStringLiteral("cherry"), LocateOption::CaseInsensitive));
    EXPECT_EQ(f("ID")->asInteger(), 2);
    EXPECT_FALSE(ds.locate(QStringLiteral("NAME"), QStringLiteral("cherry")));
    EXPECT_EQ(f("ID")->asInteger(), 2); // a failed locate does not move
    EXPECT_TRUE(ds.locate(QStringLiteral("NAME"), QStringLiteral("ban"), LocateOption::PartialKey));
    EXPECT_EQ(f("ID")->asInteger(), 1);
    EXPECT_TRUE(ds.locate(QStringLiteral("id;qty"), QVariantList{3, QStringLiteral("1.50")}));
    EXPECT_EQ(f("NAME")->asString(), QStringLiteral("苹果"));
    EXPECT_TRUE(ds.locate(QStringLiteral("QTY"), QVariant::fromValue(Decimal(-1, 4))));
    EXPECT_EQ(f("ID")->asInteger(), 4);
    EXPECT_TRUE(ds.locate(QStringLiteral("NAME"), QVariant())); // null finds null
    EXPECT_EQ(f("ID")->asInteger(), 4);
    EXPECT_TRUE(ds.locate(QStringLiteral("DAY"), QStringLiteral("2023-12-31")));
    EXPECT_EQ(f("ID")->asInteger(), 2);
    EXPECT_FALSE(ds.locate(QStringLiteral("ID"), QStringLiteral("不是数字")));
    EXPECT_NE(errorOf([&] { ds.locate(QStringLiteral("NOPE"), 1); }), QString());
    EXPECT_EQ(ds.lookup(QStringLiteral("ID"), 1, QStringLiteral("NAME")).toString(), QStringLiteral("banana"));
    EXPECT_EQ(f("ID")->asInteger(), 2); // lookup does not move
    EXPECT_FALSE(ds.lookup(QStringLiteral("ID"), 99, QStringLiteral("NAME")).isValid());
}

// A CHAR column holds its values padded, as the database stores them; the
// value typed into a new row is not. Trailing blanks do not count when CHAR
// values are compared, in a locate and in the master's range of the lines,
// while a VARCHAR's blanks still do.
TEST(CharValues, TrailingBlanksDoNotCountInACharColumn)
{
    ClientDataset heads;
    heads.addFieldDef(QStringLiteral("NO"), FieldType::FixedChar, 11);
    heads.addFieldDef(QStringLiteral("NAME"), FieldType::String, 11);
    heads.createDataSet();
    heads.appendRecord({QStringLiteral("A1         "), QStringLiteral("x ")});
    heads.appendRecord({QStringLiteral("Z1         "), QStringLiteral("y")});
    heads.appendRecord({QStringLiteral("Z1 2       "), QStringLiteral("z")});
    heads.mergeChangeLog();
    struct Case {
        const char* field;
        const char* sought;
        int found; // record number, 0: none
    };
    for (const Case c : {Case{"NO", "Z1", 2}, Case{"NO", "Z1   ", 2}, Case{"NO", "Z1 2", 3}, Case{"NO", " Z1", 0},
                         Case{"NO", "Z", 0}, Case{"NAME", "x", 0}, Case{"NAME", "x ", 1}}) {
        SCOPED_TRACE(std::string(c.field) + " '" + c.sought + "'");
        heads.first();
        EXPECT_EQ(heads.locate(QString::fromLatin1(c.field), QString::fromLatin1(c.sought)), c.found != 0);
        EXPECT_EQ(heads.recNo(), c.found ? c.found : 1);
    }

    // A new head typed without its padding shows the lines stored for it.
    DataSource src;
    src.setDataset(&heads);
    ClientDataset lines;
    lines.addFieldDef(QStringLiteral("NO"), FieldType::FixedChar, 11);
    lines.addFieldDef(QStringLiteral("LINE"), FieldType::Integer);
    lines.createDataSet();
    lines.appendRecord({QStringLiteral("B1         "), 1});
    lines.appendRecord({QStringLiteral("B1         "), 2});
    lines.appendRecord({QStringLiteral("A1         "), 1});
    lines.setMasterFields(QStringLiteral("NO"));
    lines.setMasterSource(&src);
    heads.append();
    heads.fieldByName(QStringLiteral("NO"))->setValue(QStringLiteral("B1"));
    heads.post();
    EXPECT_EQ(lines.recordCount(), 2);
}

TEST_F(Items, BookmarksSurviveOrderAndFilter)
{
    ds.setRecNo(3); // id 2
    const Bookmark b = ds.bookmark();
    ds.first();
    ds.setIndexFieldNames(QStringLiteral("ID"));
    EXPECT_EQ(ids(ds), (QList<int>{1, 2, 3, 4}));
    ds.gotoBookmark(b);
    EXPECT_EQ(f("ID")->asInteger(), 2);
    EXPECT_EQ(ds.recNo(), 2);
    const Bookmark last = [&] { ds.last(); return ds.bookmark(); }();
    EXPECT_LT(ds.compareBookmarks(b, last), 0);
    ds.setFilter(QStringLiteral("ID > 2"));
    ds.setFiltered(true);
    EXPECT_FALSE(ds.bookmarkValid(b));
    EXPECT_NE(errorOf([&] { ds.gotoBookmark(b); }), QString());
    ds.setFiltered(false);
    EXPECT_TRUE(ds.bookmarkValid(b));
    ds.gotoBookmark(b);
    ds.deleteRecord();
    EXPECT_FALSE(ds.bookmarkValid(b));
}

// Long runs of terms are evaluated in a loop; only nesting is limited.
TEST_F(Items, FilterWithManyTermsAndDeepNesting)
{
    ds.setFiltered(true);
    auto repeat = [](const QString& item, const QString& sep, int n) {
        QStringList parts;
        for (int i = 0; i < n; ++i)
            parts << item;
        return parts.join(sep);
    };
    struct Case { QString filter; QList<int> expected; } cases[] = {
        {repeat(QStringLiteral("ID <> 9"), QStringLiteral(" AND "), 20000) + QStringLiteral(" AND ID = 2"), {2}},
        {repeat(QStringLiteral("ID = 9"), QStringLiteral(" OR "), 20000) + QStringLiteral(" OR ID = 4"), {4}},
        {repeat(QStringLiteral("NAME like '%a%'"), QStringLiteral(" and "), 12000), {1}},
        {QStringLiteral("ID = 0") + repeat(QStringLiteral("+ 1 - 1 "), QString(), 20000) + QStringLiteral("+ 3"), {3}},
        {QStringLiteral("ID * 2 = 1") + repeat(QStringLiteral("* 1 "), QString(), 20000) + QStringLiteral("* 8"), {4}},
        {repeat(QStringLiteral("("), QString(), 150) + QStringLiteral("ID = 1") + repeat(QStringLiteral(")"), QString(), 150), {1}},
        {repeat(QStringLiteral("not "), QString(), 150) + QStringLiteral("ID = 1"), {1}},
        {QStringLiteral("ID = ") + repeat(QStringLiteral("- "), QString(), 150) + QStringLiteral("1"), {1}},
    };
    for (const Case& c : cases) {
        ds.setFilter(c.filter);
        EXPECT_EQ(ids(ds), c.expected) << c.filter.left(60).toStdString();
    }

    // Past 200 levels the text is refused with a message; the previous
    // filter stays.
    ds.setFilter(QStringLiteral("ID = 1"));
    const QString deep[] = {
        repeat(QStringLiteral("("), QString(), 100000) + QStringLiteral("ID = 1") + repeat(QStringLiteral(")"), QString(), 100000),
        repeat(QStringLiteral("("), QString(), 201) + QStringLiteral("ID = 1") + repeat(QStringLiteral(")"), QString(), 201),
        repeat(QStringLiteral("not "), QString(), 50000) + QStringLiteral("ID = 1"),
        QStringLiteral("ID = ") + repeat(QStringLiteral("-"), QString(), 50000) + QStringLiteral("1"),
        repeat(QStringLiteral("upper("), QString(), 50000) + QStringLiteral("NAME") + repeat(QStringLiteral(")"), QString(), 50000),
        QStringLiteral("ID in (") + repeat(QStringLiteral("("), QString(), 50000),
    };
    for (const QString& text : deep) {
        const QString err = errorOf([&] {
            ds.setFilter(text);
            ids(ds);
        });
        EXPECT_TRUE(err.contains(QStringLiteral("嵌套层数超过 200 层"))) << err.left(80).toStdString();
    }
    EXPECT_EQ(ids(ds), (QList<int>{1}));
}

TEST_F(Items, IndexFieldNamesSortAndKeepTheirOrderAfterPost)
{
    ds.setIndexFieldNames(QStringLiteral("DAY"));
    EXPECT_EQ(ids(ds), (QList<int>{4, 2, 1, 3})); // null first
    ds.setIndexFieldNames(QStringLiteral("QTY;ID"));
    EXPECT_EQ(ids(ds), (QList<int>{2, 4, 3, 1}));
    ds.first();
    ds.edit();
    f("QTY")->setValue(100);
    ds.post();
    EXPECT_EQ(f("ID")->asInteger(), 2); // still on the posted record, now last
    EXPECT_EQ(ds.recNo(), 4);
    EXPECT_NE(errorOf([&] { ds.setIndexFieldNames(QStringLiteral("NOPE")); }), QString());
    ds.setIndexFieldNames(QString());
    EXPECT_EQ(ids(ds), (QList<int>{3, 1, 2, 4}));
}

TEST_F(Items, FilterLanguage)
{
    struct Case { const char* filter; QList<int> expected; } cases[] = {
        {"ID = 1", {1}},
        {"id>=3", {3, 4}},
        {"ID <> 1 and ID <> 2", {3, 4}},
        {"ID = 1 or ID = 4", {1, 4}},
        {"not (ID < 3)", {3, 4}},
        {"NAME = 'banana'", {1}},
        {"NAME = 'b*'", {1}},
        {"NAME like '%an%'", {1}},
        {"NAME like 'C_erry'", {2}},
        {"NAME not like '%an%'", {3, 2}},
        {"NAME is null", {4}},
        {"NAME is not null and QTY is null", {2}},
        {"NAME = null", {4}},
        {"QTY > 1.5", {1}},
        {"QTY >= '1.5'", {3, 1}},
        {"QTY < 0", {4}},
        {"QTY * 2 = 3", {3}},
        {"ID + 1 = 3", {2}},
        {"-ID = -4", {4}},
        {"DAY >= '2024-01-01'", {3, 1}},
        {"DAY < '2024-01-01'", {2}},
        {"YEAR(DAY) = 2023", {2}},
        {"ID in (1, 3, 9)", {3, 1}},
        {"ID not in (1, 3)", {2, 4}},
        {"upper(NAME) = 'CHERRY'", {2}},
        {"trim(lower(NAME)) like 'ban%'", {1}},
        {"substring(NAME, 2, 3) = 'her'", {2}},
        {"[NAME] = '苹果'", {3}},
        {"\"ID\" = 2", {2}},
        {"NAME = 'it''s'", {}},
        // terms that only compare fields with constants
        {"ID = 3 and NAME = '苹果'", {3}},
        {"NAME = 'banana' and ID = 2", {}},
        {"NAME = 'Cherry' and ID = 2.0", {2}},
        {"ID = 2.5", {}},
        {"NAME = 'x' and ID = 4", {}},
        {"NAME = 'b*' and ID = 1", {1}},
        {"  ", {3, 1, 2, 4}},
    };
    ds.setFiltered(true);
    for (const Case& c : cases) {
        ds.setFilter(QString::fromUtf8(c.filter));
        EXPECT_EQ(ids(ds), c.expected) << c.filter;
    }
    // case-insensitive filtering and no partial compare
    ds.setFilterOptions(FilterOption::CaseInsensitive);
    ds.setFilter(QStringLiteral("NAME = 'CHERRY'"));
    EXPECT_EQ(ids(ds), (QList<int>{2}));
    ds.setFilter(QStringLiteral("NAME = 'cherry' and ID = 2"));
    EXPECT_EQ(ids(ds), (QList<int>{2}));
    ds.setFilterOptions(FilterOption::NoPartialCompare);
    ds.setFilter(QStringLiteral("NAME = 'b*'"));
    EXPECT_EQ(ids(ds), (QList<int>{}));

    // bad texts are refused and the previous filter stays
    ds.setFilterOptions({});
    ds.setFilter(QStringLiteral("ID = 1"));
    const char* bad[] = {"ID =", "NOPE = 1", "ID = 'x", "(ID = 1", "ID = 1)", "ID ? 1", "foo(ID)", "ID is 1", "ID = 'abc'",
                         "ID = 'abc' and ID = 9"};
    for (const char* b : bad) {
        const QString err = errorOf([&] {
            ds.setFilter(QString::fromUtf8(b));
            ids(ds);
        });
        EXPECT_NE(err, QString()) << b;
        EXPECT_TRUE(err.contains(QStringLiteral("筛选条件")) || err.contains(QStringLiteral("字段"))) << b << err.toStdString();
    }

    // the record handler joins the text
    ds.setFilter(QStringLiteral("ID > 1"));
    ds.onFilterRecord = [](Dataset& d) { return d.fieldByName(QStringLiteral("ID"))->asInteger() % 2 == 0; };
    ds.resync();
    EXPECT_EQ(ids(ds), (QList<int>{2, 4}));
    ds.setFiltered(false);
    EXPECT_EQ(ids(ds), (QList<int>{3, 1, 2, 4}));
}

// A store filtered again and again by a number on the first column of its
// index (a metadata cache filtered for each form) shows, after every kind of
// change of its records, what going over all of them shows: the records the
// filter passes, in the order of the index (equal keys as they were stored).
TEST(FilterOverIndex, AFilterAppliedAgainFollowsEveryChangeOfTheStore)
{
    ClientDataset ds;
    ds.addFieldDef(QStringLiteral("ID"), FieldType::Integer, 0, true);
    ds.addFieldDef(QStringLiteral("GRP"), FieldType::Integer);
    ds.addFieldDef(QStringLiteral("SEQ"), FieldType::SmallInt);
    ds.addFieldDef(QStringLiteral("NAME"), FieldType::String, 10);
    ds.createDataSet();
    const auto set = [&](int id, const QVariant& grp, const QVariant& seq, const QString& name) {
        ds.fieldByName(QStringLiteral("ID"))->setValue(id);
        ds.fieldByName(QStringLiteral("GRP"))->setValue(grp);
        ds.fieldByName(QStringLiteral("SEQ"))->setValue(seq);
        ds.fieldByName(QStringLiteral("NAME"))->setValue(name);
    };
    const auto add = [&](int id, const QVariant& grp, const QVariant& seq, const QString& name) {
        ds.append();
        set(id, grp, seq, name);
        ds.post();
    };
    // Groups stored out of order, keys repeated, nulls among them.
    const QVariant null;
    add(1, 2, 5, QStringLiteral("x"));
    add(2, 1, 1, QStringLiteral("y"));
    add(3, 2, 1, QStringLiteral("y"));
    add(4, 3, 1, QStringLiteral("x"));
    add(5, 2, 5, QStringLiteral("y"));
    add(6, null, 1, QStringLiteral("x"));
    add(7, 2, null, QStringLiteral("x"));
    add(8, 1, 2, QStringLiteral("x"));
    add(9, 2, 3, QStringLiteral("x"));
    ds.mergeChangeLog();
    ds.setIndexFieldNames(QStringLiteral("GRP;SEQ"));

    const auto to_record = [&](int id) {
        ds.setFiltered(false);
        ASSERT_TRUE(ds.locate(QStringLiteral("ID"), id)) << id;
    };
    struct Step {
        const char* what;
        std::function<void()> change;
    };
    const Step steps[] = {
        {"as stored", [] {}},
        {"a record moved into the group", [&] { to_record(8); ds.edit(); ds.fieldByName(QStringLiteral("GRP"))->setValue(2); ds.post(); }},
        {"a record moved within the group", [&] { to_record(5); ds.edit(); ds.fieldByName(QStringLiteral("SEQ"))->setValue(0); ds.post(); }},
        {"a record moved out of the group", [&] { to_record(3); ds.edit(); ds.fieldByName(QStringLiteral("GRP"))->setValue(null); ds.post(); }},
        {"a record added", [&] { ds.setFiltered(false); add(10, 2, 2, QStringLiteral("x")); }},
        {"a record deleted", [&] { to_record(9); ds.deleteRecord(); }},
        {"the changes undone", [&] { ds.setFiltered(false); ds.cancelUpdates(); }},
        {"a record renamed", [&] { to_record(1); ds.edit(); ds.fieldByName(QStringLiteral("NAME"))->setValue(QStringLiteral("y")); ds.post(); }},
        {"the changes kept", [&] { ds.setFiltered(false); ds.mergeChangeLog(); }},
    };
    struct Filter {
        const char* text;
        std::function<bool(const QVariant& grp, const QString& name)> passes;
    };
    const Filter filters[] = {
        {"GRP = 2", [](const QVariant& g, const QString&) { return !g.isNull() && g.toInt() == 2; }},
        {"GRP = 2 and NAME = 'x'", [](const QVariant& g, const QString& n) { return !g.isNull() && g.toInt() == 2 && n == u"x"; }},
        {"GRP = 2.0", [](const QVariant& g, const QString&) { return !g.isNull() && g.toInt() == 2; }},
        {"GRP = 1", [](const QVariant& g, const QString&) { return !g.isNull() && g.toInt() == 1; }},
        {"GRP = 7", [](const QVariant&, const QString&) { return false; }},
        {"GRP = 2.5", [](const QVariant&, const QString&) { return false; }},
    };
    // What going over every record in the order of the index shows.
    const auto gone_over = [&](const Filter& f) {
        ds.setFiltered(false);
        QList<int> out;
        for (ds.first(); !ds.eof(); ds.next())
            if (f.passes(ds.fieldByName(QStringLiteral("GRP"))->value(), ds.fieldByName(QStringLiteral("NAME"))->asString()))
                out << ds.fieldByName(QStringLiteral("ID"))->asInteger();
        return out;
    };
    for (const Step& step : steps) {
        step.change();
        for (const Filter& f : filters) {
            SCOPED_TRACE(std::string(step.what) + ", " + f.text);
            const QList<int> expected = gone_over(f);
            ds.setFilter(QString::fromLatin1(f.text));
            ds.setFiltered(true);
            EXPECT_EQ(ids(ds), expected);
            // Filtered again, as a form opened again filters its cache.
            ds.resync();
            EXPECT_EQ(ids(ds), expected);
            ds.resync();
            EXPECT_EQ(ids(ds), expected);
        }
    }
    // The order itself: nulls first, equal keys as they were stored.
    ds.setFilter(QStringLiteral("GRP = 2"));
    ds.setFiltered(true);
    ds.resync();
    EXPECT_EQ(ids(ds), (QList<int>{7, 3, 9, 1, 5}));
}

// The stored text of the current record, read without a copy, is what its
// value holds; where the value is not the stored record's, none is given.
TEST_F(Items, StoredTextIsTheCurrentRecordsOwn)
{
    QStringView text;
    struct Case {
        int rec_no;
        const char* text;
    };
    const Case cases[] = {{1, "苹果"}, {2, "banana"}, {4, ""}, {3, "Cherry"}};
    for (const Case& c : cases) {
        ds.setRecNo(c.rec_no);
        ASSERT_TRUE(ds.fieldStoredText(*f("NAME"), text)) << c.rec_no;
        EXPECT_EQ(text.toString(), QString::fromUtf8(c.text)) << c.rec_no;
        EXPECT_EQ(text.toString(), f("NAME")->asString()) << c.rec_no;
    }
    // Other types, a record being edited, a calculated field: no stored text.
    EXPECT_FALSE(ds.fieldStoredText(*f("ID"), text));
    EXPECT_FALSE(ds.fieldStoredText(*f("DAY"), text));
    ds.edit();
    f("NAME")->setValue(QStringLiteral("typed"));
    EXPECT_FALSE(ds.fieldStoredText(*f("NAME"), text));
    ds.post();
    ASSERT_TRUE(ds.fieldStoredText(*f("NAME"), text));
    EXPECT_EQ(text.toString(), QStringLiteral("typed"));
    ClientDataset c;
    rvtest::defineItems(c);
    Field* label = c.addCalculatedField(QStringLiteral("LABEL"), FieldType::String, 40);
    c.onCalcFields = [](Dataset& d) { d.fieldByName(QStringLiteral("LABEL"))->setValue(QStringLiteral("号")); };
    c.createDataSet();
    addItem(c, 1, QStringLiteral("a"), QString(), QDate());
    EXPECT_FALSE(c.fieldStoredText(*label, text));
}

TEST_F(Items, CalculatedFields)
{
    ClientDataset c;
    rvtest::defineItems(c);
    Field* twice = c.addCalculatedField(QStringLiteral("TWICE"), FieldType::Decimal, 18, 4);
    Field* label = c.addCalculatedField(QStringLiteral("LABEL"), FieldType::String, 40);
    int calls = 0;
    c.onCalcFields = [&](Dataset& d) {
        ++calls;
        const Field* q = d.fieldByName(QStringLiteral("QTY"));
        if (!q->isNull())
            d.fieldByName(QStringLiteral("TWICE"))->setValue(QVariant::fromValue(Decimal(q->asDecimal().value * 2, 4)));
        d.fieldByName(QStringLiteral("LABEL"))->setValue(d.fieldByName(QStringLiteral("ID"))->asString() + QStringLiteral("号"));
    };
    c.createDataSet();
    addItem(c, 1, QStringLiteral("a"), QStringLiteral("1.25"), QDate());
    addItem(c, 2, QStringLiteral("b"), QString(), QDate());
    EXPECT_EQ(c.fieldCount(), 6);
    c.first();
    EXPECT_EQ(twice->asDecimal(), Decimal(25000, 4));
    EXPECT_EQ(label->asString(), QStringLiteral("1号"));
    c.next();
    EXPECT_TRUE(twice->isNull());
    // recalculated while editing
    c.edit();
    c.fieldByName(QStringLiteral("QTY"))->setValue(3);
    EXPECT_EQ(twice->asDecimal(), Decimal(60000, 4));
    c.post();
    // other records for grids, and the filter, see the calculated values too
    EXPECT_EQ(c.valueAt(1, twice->index()).value<Decimal>(), Decimal(25000, 4));
    c.setFilter(QStringLiteral("LABEL = '2号'"));
    c.setFiltered(true);
    EXPECT_EQ(ids(c), (QList<int>{2}));
    EXPECT_GT(calls, 0);
    // calculated fields cannot be set outside the event and are never updated
    c.setFiltered(false);
    c.edit();
    EXPECT_NE(errorOf([&] { twice->setValue(1); }), QString());
    c.cancel();
    EXPECT_EQ(twice->providerFlags(), ProviderFlags());
}

// The lines of an item: its id and a line number, a note where asked.
void defineItemLines(ClientDataset& lines, bool withNote)
{
    lines.addFieldDef(QStringLiteral("ITEM_ID"), FieldType::Integer);
    lines.addFieldDef(QStringLiteral("LINE"), FieldType::Integer);
    if (withNote)
        lines.addFieldDef(QStringLiteral("NOTE"), FieldType::String, 10);
    lines.createDataSet();
}

TEST_F(Items, MasterDetailFollowsTheMaster)
{
    DataSource src;
    src.setDataset(&ds);
    ClientDataset lines;
    defineItemLines(lines, true);
    const int data[][2] = {{1, 1}, {3, 1}, {1, 2}, {3, 2}, {3, 3}, {2, 1}};
    for (const auto& d : data)
        lines.appendRecord({d[0], d[1], QStringLiteral("n")});
    lines.setIndexFieldNames(QStringLiteral("ITEM_ID;LINE"));
    lines.setMasterFields(QStringLiteral("ID"));
    lines.setMasterSource(&src);
    auto lineNos = [&] {
        QList<int> out;
        for (lines.first(); !lines.eof(); lines.next())
            out << lines.fieldByName(QStringLiteral("ITEM_ID"))->asInteger() * 10 + lines.fieldByName(QStringLiteral("LINE"))->asInteger();
        return out;
    };
    ds.first(); // id 3
    EXPECT_EQ(lineNos(), (QList<int>{31, 32, 33}));
    ds.next(); // id 1
    EXPECT_EQ(lineNos(), (QList<int>{11, 12}));
    ds.last(); // id 4
    EXPECT_EQ(lineNos(), (QList<int>{}));
    EXPECT_TRUE(lines.isEmpty());
    // a new detail record takes its master's key
    ds.first();
    lines.append();
    EXPECT_EQ(lines.fieldByName(QStringLiteral("ITEM_ID"))->asInteger(), 3);
    lines.fieldByName(QStringLiteral("LINE"))->setValue(4);
    lines.post();
    EXPECT_EQ(lineNos(), (QList<int>{31, 32, 33, 34}));
    // changing the master's key moves the detail with it once posted
    ds.edit();
    ds.fieldByName(QStringLiteral("ID"))->setValue(2);
    EXPECT_EQ(lineNos(), (QList<int>{21}));
    ds.cancel();
    EXPECT_EQ(lineNos(), (QList<int>{31, 32, 33, 34}));
    // while the master's controls are disabled the detail waits
    ds.disableControls();
    ds.next();
    EXPECT_EQ(lineNos(), (QList<int>{31, 32, 33, 34}));
    ds.enableControls();
    EXPECT_EQ(lineNos(), (QList<int>{11, 12}));
    // an empty master leaves the detail empty
    ds.setFilter(QStringLiteral("ID > 100"));
    ds.setFiltered(true);
    EXPECT_TRUE(lines.isEmpty());
}

TEST_F(Items, DataSourceSignalsAndDisabledControls)
{
    DataSource src;
    src.setDataset(&ds);
    int scrolled = 0, state = 0, data = 0;
    QList<Field*> record;
    QObject::connect(&src, &DataSource::scrolled, [&] { ++scrolled; });
    QObject::connect(&src, &DataSource::stateChanged, [&] { ++state; });
    QObject::connect(&src, &DataSource::dataChanged, [&] { ++data; });
    QObject::connect(&src, &DataSource::recordChanged, [&](Field* fld) { record << fld; });
    ds.next();
    EXPECT_EQ(scrolled, 1);
    ds.edit();
    EXPECT_EQ(state, 1);
    f("NAME")->setValue(QStringLiteral("z"));
    EXPECT_EQ(record, (QList<Field*>{f("NAME")}));
    ds.post();
    EXPECT_EQ(state, 2);
    EXPECT_GE(data, 1);

    scrolled = 0;
    data = 0;
    ds.disableControls();
    EXPECT_TRUE(ds.controlsDisabled());
    ds.first();
    ds.next();
    EXPECT_EQ(scrolled, 0);
    ds.enableControls();
    EXPECT_FALSE(ds.controlsDisabled());
    EXPECT_EQ(data, 1);
    src.setEnabled(false);
    ds.next();
    EXPECT_EQ(scrolled, 0);
    // a source outliving its dataset is detached
    {
        ClientDataset tmp;
        rvtest::defineItems(tmp);
        tmp.createDataSet();
        src.setDataset(&tmp);
    }
    EXPECT_EQ(src.dataset(), nullptr);
}

TEST_F(Items, FieldsKeepTheirSettingsWhenReopened)
{
    f("NAME")->setDisplayLabel(QStringLiteral("名称"));
    f("NAME")->setProviderFlags(ProviderFlag::InUpdate);
    Field* before = f("NAME");
    const DataPacket p = ds.data();
    ds.close();
    EXPECT_FALSE(ds.active());
    EXPECT_EQ(ds.recordCount(), 0);
    ds.setData(p);
    EXPECT_EQ(f("NAME"), before);
    EXPECT_EQ(f("NAME")->displayLabel(), QStringLiteral("名称"));
    EXPECT_EQ(f("NAME")->providerFlags(), ProviderFlags(ProviderFlag::InUpdate));
    EXPECT_EQ(ds.recordCount(), 4);
}

// Lookup by name ignores case as Qt folds it (also beyond ASCII), trims the
// name asked for, and takes the first of two names equal but for case.
TEST(FieldNames, LookupIgnoresCaseAsQtFoldsIt)
{
    ClientDataset ds;
    const QStringList names{QStringLiteral("F01"), QStringLiteral("f02"), QStringLiteral("Straße"),
                            QStringLiteral("ÉTAT"), QStringLiteral("\u212Aelvin"), QStringLiteral("𐐀x"),
                            QStringLiteral("dup"), QStringLiteral("DUP"), QStringLiteral("名称")};
    for (const QString& n : names)
        ds.addFieldDef(n, FieldType::String, 10);
    ds.createDataSet();
    const struct {
        const char* asked;
        int expected; // index into names, -1 for none
    } cases[] = {
        {"F01", 0}, {"f01", 0}, {"  f01 ", 0}, {"F02", 1}, {"F1", -1}, {"F011", -1}, {"G01", -1},
        {"STRASSE", -1}, {"straße", 2}, {"STRAßE", 2}, {"état", 3}, {"ÉtAt", 3}, {"etat", -1},
        {"kelvin", 4}, {"KELVIN", 4}, {"𐐨X", 5}, {"dup", 6}, {"Dup", 6}, {"名称", 8}, {"", -1}, {"F0[", -1},
    };
    for (const auto& c : cases) {
        const QString asked = QString::fromUtf8(c.asked);
        Field* f = ds.findField(asked);
        EXPECT_EQ(f, c.expected < 0 ? nullptr : ds.field(c.expected)) << c.asked;
        // the same answer as Qt's own comparison, first match first
        Field* oracle = nullptr;
        for (int i = 0; i < ds.fieldCount() && !oracle; ++i)
            if (ds.field(i)->fieldName().compare(asked.trimmed(), Qt::CaseInsensitive) == 0)
                oracle = ds.field(i);
        EXPECT_EQ(f, oracle) << c.asked;
    }
}

} // namespace

// A posted record is the only one whose place can change: the view puts it
// where building the view anew puts it (sorted, equal ones in the order they
// were entered) and asks the filter about it alone, so that entering the
// lines of a long document does not go over every line with each one.
TEST(PostedRecord, TakesThePlaceAFullBuildGivesItAndAsksOnlyAboutItself)
{
    ClientDataset ds;
    ds.addFieldDef(QStringLiteral("ID"), FieldType::Integer);
    ds.addFieldDef(QStringLiteral("GRP"), FieldType::Integer);
    ds.addFieldDef(QStringLiteral("NAME"), FieldType::String, 10);
    ds.createDataSet();
    int asked = 0;
    ds.onFilterRecord = [&](Dataset& d) {
        ++asked;
        return d.fieldByName(QStringLiteral("NAME"))->asString() != QStringLiteral("x");
    };
    ds.setFiltered(true);
    ds.setIndexFieldNames(QStringLiteral("GRP"));
    Field* id = ds.fieldByName(QStringLiteral("ID"));
    Field* grp = ds.fieldByName(QStringLiteral("GRP"));
    Field* name = ds.fieldByName(QStringLiteral("NAME"));

    // After each step the view equals the one built anew, the posted record
    // is current and the filter was asked once.
    auto check = [&](int posted, const char* step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(asked, 1);
        if (posted > 0) {
            EXPECT_EQ(id->asInteger(), posted);
        }
        const QList<int> placed = ids(ds);
        ds.resync();
        EXPECT_EQ(placed, ids(ds));
        asked = 0;
    };
    auto enter = [&](bool append, int i, int g, const char* n) {
        append ? ds.append() : ds.insert();
        id->setValue(i);
        grp->setValue(g);
        name->setValue(QString::fromLatin1(n));
        asked = 0;
        ds.post();
    };
    const struct { int id, grp; } appended[] = {{1, 2}, {2, 1}, {3, 2}, {4, 3}, {5, 1}, {6, 2}};
    for (const auto& a : appended) {
        enter(true, a.id, a.grp, "a");
        check(a.id, "appended");
    }
    EXPECT_EQ(ids(ds), (QList<int>{2, 5, 1, 3, 6, 4}));

    // Inserted before record 3 in the order of entry: among the equal ones
    // it comes before 3 and after 1.
    ds.first();
    while (id->asInteger() != 3)
        ds.next();
    enter(false, 7, 2, "a");
    check(7, "inserted among equals");
    EXPECT_EQ(ids(ds), (QList<int>{2, 5, 1, 7, 3, 6, 4}));

    ds.first(); // record 2 moves to the end of its new equals
    ds.edit();
    grp->setValue(3);
    asked = 0;
    ds.post();
    check(2, "edited into other equals");
    EXPECT_EQ(ids(ds), (QList<int>{5, 1, 7, 3, 6, 2, 4}));

    ds.first(); // record 5 left out by the filter
    ds.edit();
    name->setValue(QStringLiteral("x"));
    asked = 0;
    ds.post();
    check(0, "filtered out");
    EXPECT_EQ(ids(ds), (QList<int>{1, 7, 3, 6, 2, 4}));
}

// A detail posted while its master moved with the master's controls
// disabled shows the lines of the master it now follows.
TEST_F(Items, ADetailPostedAfterItsMasterMovedUnseenShowsTheNewMastersLines)
{
    DataSource src;
    src.setDataset(&ds);
    ClientDataset lines;
    defineItemLines(lines, false);
    for (const auto& d : {std::pair{3, 1}, {1, 1}, {3, 2}, {1, 2}})
        lines.appendRecord({d.first, d.second});
    lines.setIndexFieldNames(QStringLiteral("ITEM_ID;LINE"));
    lines.setMasterFields(QStringLiteral("ID"));
    lines.setMasterSource(&src);
    ds.first(); // id 3
    ds.disableControls();
    ds.next(); // id 1, unseen by the lines
    lines.append();
    lines.fieldByName(QStringLiteral("ITEM_ID"))->setValue(1);
    lines.fieldByName(QStringLiteral("LINE"))->setValue(3);
    lines.post();
    QList<int> shown;
    for (lines.first(); !lines.eof(); lines.next())
        shown << lines.fieldByName(QStringLiteral("ITEM_ID"))->asInteger() * 10 + lines.fieldByName(QStringLiteral("LINE"))->asInteger();
    EXPECT_EQ(shown, (QList<int>{11, 12, 13}));
    ds.enableControls();
}

// The highest number held is kept from post to post; every other change of
// the records, and a post that lowers the highest, reads the records again.
TEST_F(Items, TheHighestNumberHeldFollowsEveryChangeOfTheRecords)
{
    Field* idf = f("ID");
    auto readAll = [&] {
        int highest = -1;
        ds.forEachStoredValue(*idf, true, [&](const QVariant& v) { highest = std::max(highest, v.toInt()); });
        return highest;
    };
    const struct {
        const char* step;
        std::function<void()> run;
    } steps[] = {
        {"added", [&] { addItem(ds, 9, QStringLiteral("x"), QString(), QDate()); }},
        {"added lower", [&] { addItem(ds, 5, QStringLiteral("y"), QString(), QDate()); }},
        {"highest lowered", [&] { ds.last(); while (idf->asInteger() != 9) ds.prior(); ds.edit(); idf->setValue(6); ds.post(); }},
        {"other raised", [&] { ds.first(); ds.edit(); idf->setValue(12); ds.post(); }},
        {"highest deleted", [&] { ds.deleteRecord(); }},
        {"deletion saved", [&] { ds.mergeChangeLog(); }},
        {"added again", [&] { addItem(ds, 20, QStringLiteral("z"), QString(), QDate()); }},
        {"changes dropped", [&] { ds.cancelUpdates(); }},
        {"sorted", [&] { ds.setIndexFieldNames(QStringLiteral("ID")); }},
        {"added sorted", [&] { addItem(ds, 7, QStringLiteral("w"), QString(), QDate()); }},
        {"filtered", [&] { ds.setFilter(QStringLiteral("ID < 5")); ds.setFiltered(true); }},
        {"added filtered out", [&] { addItem(ds, 30, QStringLiteral("v"), QString(), QDate()); }},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        s.run();
        EXPECT_EQ(ds.highestNumberHeld(*idf), readAll());
        EXPECT_EQ(ds.highestNumberHeld(*idf), readAll());
    }
}
