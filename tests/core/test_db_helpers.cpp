/*
 * Exercises the database helpers, from the query guard, parameters and field copies to filters,
 * queries, files and resources. Most tests build a small in-memory dataset, call a helper and read
 * back fields, filter or state; those on the DmTest fixture run real queries through its datasets.
 * Failures show up in two ways: as a DataError, whose text a small wrapper returns, or as a
 * message box, which a Recorder notes. The field copy tests need the program's globals, set up
 * before and freed after each test.
 */
#include "test_dm_data_fixture.h"

#include "core/db_helpers.h"
#include "core/globals.h"
#include "platform/data/clientdataset.h"
#include "platform/sys/messages.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

using dmtest::DmTest;
using rv::FieldType;

namespace {

// Returns the message of a DataError thrown by f, or an empty string if f returns normally, so
// comparing with an expected text also fails when nothing was thrown. Other exceptions pass
// through and fail the test.
QString data_error_of(const std::function<void()>& f)
{
    try {
        f();
    } catch (const rv::DataError& e) {
        return e.message();
    }
    return QString();
}

// An in-memory record with the given fields, positioned on its first row.
struct Table {
    rv::ClientDataset ds;
    // Values in each row stand in the order of the field list. Without rows the dataset is open
    // but empty, which the field copy test uses as an empty source.
    Table(std::initializer_list<std::tuple<const char*, FieldType, int>> fields,
          std::initializer_list<QVariantList> rows = {})
    {
        for (const auto& [name, type, size] : fields)
            ds.addFieldDef(QString::fromLatin1(name), type, size);
        ds.createDataSet();
        for (const QVariantList& r : rows)
            ds.appendRecord(r);
        ds.first();
    }
    rv::Field* f(const char* name) { return ds.fieldByName(QString::fromLatin1(name)); }
};

} // namespace

// ---------------------------------------------------------------------------
// Query guard and control prefixes

TEST(DbHelpers, SqlGuardSearchesUpperCaseWordsAnywhere)
{
    struct Case {
        const char* sql;
        bool safe;
    };
    // KILL is found inside KILLED, and a word within a string literal counts like any other text.
    const Case cases[] = {
        {"select * from t where a = 1", true},
        {"delete from t; drop table t; insert into t values (1)", true}, // lower case passes
        {"SELECT * FROM T", true},
        {"SELECT * FROM T WHERE STATE = 'DELETED'", false}, // DELETE inside DELETED
        {"UPDATE T SET A = 1; EXEC P", false},
        {"SELECT KILLED FROM T", false},
        {"TRUNCATE", false},
    };
    for (const Case& c : cases) {
        // A new Recorder for each statement keeps the count to that statement alone: no box for an
        // accepted one, exactly one for a refused one.
        rv::msg::Recorder rec;
        EXPECT_EQ(sql_is_safe(QString::fromLatin1(c.sql)), c.safe) << c.sql;
        if (c.safe) {
            EXPECT_TRUE(rec.calls.isEmpty()) << c.sql;
        } else {
            ASSERT_EQ(rec.calls.size(), 1) << c.sql;
            EXPECT_EQ(rec.calls[0].text, QStringLiteral("查询语句包含非法字符,请重新确认"));
            EXPECT_EQ(rec.calls[0].kind, rv::msg::Kind::Error);
            EXPECT_EQ(rec.calls[0].buttons, rv::msg::Buttons::Yes);
        }
    }
}

TEST(DbHelpers, LangIds)
{
    EXPECT_EQ(make_lang_id(0, 0), 0);
    // The second number is shifted above the low ten bits: 2 << 10 is 2048, plus 4 gives 2052.
    EXPECT_EQ(make_lang_id(4, 2), 4 | (2 << 10));
}

// ---------------------------------------------------------------------------
// Parameters from fields

TEST(DbHelpers, ParamsFromFieldsReadByNameAndBaseName)
{
    // The parameter names below differ from the field names on purpose: date1 and date2 both fall
    // back to date once the digit is dropped, and @name finds name without its prefix.
    Table t({{"date", FieldType::Date, 0}, {"name", FieldType::String, 20}, {"qty", FieldType::Integer, 0},
             {"memo", FieldType::String, 20}},
            {{QDate(2024, 3, 5), QStringLiteral("张三  "), 7, QVariant()}});
    rv::db::Params ps;
    ps.add(QStringLiteral("date1"));
    ps.add(QStringLiteral("date2"));
    ps.add(QStringLiteral("@name"));
    ps.add(QStringLiteral("qty"));
    ps.add(QStringLiteral("memo"));
    ps.add(QStringLiteral("kept")).setValue(QStringLiteral("v"));
    ps.add(QStringLiteral("gone")).setValue(QString());
    // Not strict: kept and gone have no field and are passed over without an error.
    EXPECT_TRUE(params_from_fields(ps, t.ds.fields(), false));

    EXPECT_EQ(ps[0].value.toDate(), QDate(2024, 3, 5));
    EXPECT_EQ(ps[1].value.toDate(), QDate(2024, 3, 5));
    EXPECT_EQ(ps[2].value.toString(), QStringLiteral("张三")); // trailing blanks dropped
    EXPECT_EQ(ps[2].type, FieldType::String);
    EXPECT_EQ(ps[2].size, 4);
    EXPECT_EQ(ps[3].value.toInt(), 7);
    EXPECT_TRUE(ps[4].isNull()); // empty field: null text parameter
    EXPECT_TRUE(ps[4].assigned);
    EXPECT_EQ(ps[4].type, FieldType::String);
    EXPECT_EQ(ps[5].value.toString(), QStringLiteral("v")); // no field: a value stays
    EXPECT_TRUE(ps[6].isNull());
}

TEST(DbHelpers, ParamsFromFieldsStrictAndSkipped)
{
    Table t({{"code", FieldType::String, 10}}, {{QString()}});
    rv::db::Params ps;
    ps.add(QStringLiteral("code"));
    // The result tells whether a parameter received a real value; the null from an empty field
    // does not count.
    EXPECT_FALSE(params_from_fields(ps, t.ds.fields(), true)); // only an empty field

    // Neither price2 nor its base name price is a field. In strict mode that raises an error, and
    // the message gives the parameter's full name.
    ps.add(QStringLiteral("price2"));
    EXPECT_EQ(data_error_of([&] { params_from_fields(ps, t.ds.fields(), true); }),
              QStringLiteral("该参数不存在:price2"));

    Table other({{"code", FieldType::String, 10}}, {{QStringLiteral("A")}});
    rv::db::Params kept;
    kept.add(QStringLiteral("code")).setValue(QStringLiteral("keep"));
    // The skip list holds fields of t while the values come from other, so fields have to be
    // matched by name and not by pointer. The one parameter is then skipped, nothing is filled and
    // the result is false.
    const QList<rv::Field*> skip = t.ds.fields();
    EXPECT_FALSE(params_from_fields(kept, other.ds.fields(), true, &skip));
    EXPECT_EQ(kept[0].value.toString(), QStringLiteral("keep"));

    rv::db::Params typed;
    typed.add(QStringLiteral("code1"));
    // Only type and size are taken here. The size is the field's declared 10, found through the
    // base name of code1.
    params_types_from_fields(typed, other.ds.fields(), true);
    EXPECT_EQ(typed[0].type, FieldType::String);
    EXPECT_EQ(typed[0].size, 10);
}

// ---------------------------------------------------------------------------
// Field from text

TEST(DbHelpers, FieldSetTextByType)
{
    globals_init();
    Table t({{"i", FieldType::Integer, 0}, {"f", FieldType::Double, 0}, {"d", FieldType::Date, 0},
             {"s", FieldType::String, 10}, {"ts", FieldType::DateTime, 0}},
            {{5, 1.5, QDate(2020, 1, 1), QStringLiteral("x"), QVariant()}});
    // The writes below happen within this one edit, which cancel drops at the end.
    t.ds.edit();

    // A failed conversion must not touch the field, so the old 5 has to survive. The message names
    // both the field and the text.
    EXPECT_EQ(data_error_of([&] { field_set_text(t.f("i"), QStringLiteral("abc")); }),
              QStringLiteral("转换成数字出错,字段名:i,字段值:abc"));
    EXPECT_EQ(t.f("i")->asInteger(), 5); // left unchanged
    field_set_text(t.f("i"), QStringLiteral(" 12 "));
    EXPECT_EQ(t.f("i")->asInteger(), 12);
    // Empty text clears a numeric field to null, which has to stay distinct from a written 0.00.
    field_set_text(t.f("f"), QString());
    EXPECT_TRUE(t.f("f")->isNull());
    field_set_text(t.f("f"), QStringLiteral("0.00")); // zero written with decimals is a number
    EXPECT_EQ(t.f("f")->asFloat(), 0.0);
    EXPECT_FALSE(t.f("f")->isNull());

    EXPECT_EQ(data_error_of([&] { field_set_text(t.f("d"), QStringLiteral("明天")); }),
              QStringLiteral("转换成时间出错,字段名:d,字段值:明天"));
    EXPECT_EQ(t.f("d")->asDate(), QDate(2020, 1, 1));
    field_set_text(t.f("d"), QStringLiteral("2024-02-29"));
    EXPECT_EQ(t.f("d")->asDate(), QDate(2024, 2, 29));
    field_set_text(t.f("d"), QStringLiteral(" ")); // a blank clears the date
    EXPECT_TRUE(t.f("d")->isNull());
    field_set_text(t.f("ts"), QStringLiteral("2024-02-29 08:30:00"));
    EXPECT_EQ(t.f("ts")->asDateTime(), QDateTime(QDate(2024, 2, 29), QTime(8, 30)));

    field_set_text(t.f("s"), QStringLiteral(" a "));
    EXPECT_EQ(t.f("s")->asString(), QStringLiteral(" a "));
    // A null field has to be tolerated; the check is that the call returns.
    field_set_text(nullptr, QStringLiteral("x"));
    t.ds.cancel();
    globals_free();
}

// ---------------------------------------------------------------------------
// Field copies and the field-link guard

class FieldCopy : public ::testing::Test {
protected:
    void SetUp() override
    {
        globals_init();
        audit_columns << QStringLiteral("add_date");
    }
    // gtest runs this even after a failed ASSERT, so the globals are freed then too.
    void TearDown() override { globals_free(); }
};

TEST_F(FieldCopy, CopyAllLeavesAuditSystemReadOnlyAndExcludedFieldsAlone)
{
    // ADD_DATE differs from the audit column only in case and must still be left out; extra has no
    // counterpart in the target and must be passed over quietly.
    Table src({{"code", FieldType::String, 10}, {"name", FieldType::String, 10}, {"qty", FieldType::Integer, 0},
               {"ADD_DATE", FieldType::String, 10}, {"creator", FieldType::String, 10},
               {"note", FieldType::String, 10}, {"extra", FieldType::String, 10}},
              {{QStringLiteral("C1"), QStringLiteral("名"), 3, QStringLiteral("a"), QStringLiteral("u"),
                QStringLiteral("n"), QStringLiteral("e")}});
    Table dst({{"code", FieldType::String, 10}, {"name", FieldType::String, 10}, {"qty", FieldType::Integer, 0},
               {"add_date", FieldType::String, 10}, {"creator", FieldType::String, 10},
               {"note", FieldType::String, 10}},
              {{QStringLiteral("old"), QStringLiteral("old"), 1, QStringLiteral("old"), QStringLiteral("old"),
                QStringLiteral("old")}});
    dst.f("name")->setReadOnly(true);

    fields_copy(&src.ds, &dst.ds, false, {}, nullptr, QStringLiteral("note"), nullptr);
    // No edit() was called on the target, so the copy has to start the edit itself.
    EXPECT_EQ(dst.ds.state(), rv::DatasetState::Edit);
    EXPECT_EQ(dst.f("code")->asString(), QStringLiteral("C1"));
    EXPECT_EQ(dst.f("qty")->asInteger(), 3);
    EXPECT_EQ(dst.f("name")->asString(), QStringLiteral("old"));     // read-only
    EXPECT_EQ(dst.f("add_date")->asString(), QStringLiteral("old")); // audit column
    EXPECT_EQ(dst.f("creator")->asString(), QStringLiteral("old"));  // system column
    EXPECT_EQ(dst.f("note")->asString(), QStringLiteral("old"));     // excluded

    // With the third argument true, the named fields are cleared instead of copied: qty becomes
    // null although the source holds 3. A name that no field has, here none, is ignored.
    fields_copy(&src.ds, &dst.ds, true, {QStringLiteral("qty"), QStringLiteral("note"), QStringLiteral("none")},
                nullptr, QStringLiteral("note"), nullptr);
    EXPECT_TRUE(dst.f("qty")->isNull());
    EXPECT_TRUE(dst.f("note")->isNull()); // the excluded text is not applied to named copies

    // A one-field source copies even a system column.
    Table one({{"creator", FieldType::String, 10}}, {{QStringLiteral("u2")}});
    fields_copy(&one.ds, &dst.ds, false, {}, nullptr, QString(), nullptr);
    EXPECT_EQ(dst.f("creator")->asString(), QStringLiteral("u2"));

    // An empty source changes nothing.
    Table empty({{"code", FieldType::String, 10}});
    fields_copy(&empty.ds, &dst.ds, false, {}, nullptr, QString(), nullptr);
    EXPECT_EQ(dst.f("code")->asString(), QStringLiteral("C1"));
}

TEST_F(FieldCopy, CurrentCopiesTheFirstColumnIntoTheTriggerField)
{
    Table src({{"v", FieldType::String, 20}, {"w", FieldType::String, 20}}, {{QStringLiteral("  值 "), QStringLiteral("x")}});
    Table dst({{"code", FieldType::String, 20}}, {{QStringLiteral("old")}});
    // The first source column goes into the trigger field although their names differ (v into
    // code), and the blanks around the text are trimmed.
    fields_copy(&src.ds, &dst.ds, false, {QStringLiteral("@CURRENT")}, dst.f("code"), QString(), nullptr);
    EXPECT_EQ(dst.f("code")->asString(), QStringLiteral("值"));
    fields_copy(&src.ds, &dst.ds, true, {QStringLiteral("@current")}, dst.f("code"), QString(), nullptr);
    EXPECT_TRUE(dst.f("code")->isNull());
}

TEST_F(FieldCopy, LinkGuardStopsACopyFeedingBackIntoItsCause)
{
    // Fields of one record copy into each other from their change handlers:
    // a's change wrote b; b's change must then not write a back.
    Table t({{"a", FieldType::String, 10}, {"b", FieldType::String, 10}, {"c", FieldType::String, 10}},
            {{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}});
    Table src({{"a", FieldType::String, 10}, {"c", FieldType::String, 10}}, {{QStringLiteral("x"), QStringLiteral("z")}});
    rv::Field* a = t.f("a");
    rv::Field* b = t.f("b");
    rv::Field* c = t.f("c");

    // Starts a chain headed by a and tied to record 1; it stays open until the same head is asked
    // for again.
    Tfield_link* chain_a = field_link_get(a); // a changed ...
    EXPECT_EQ(chain_a->link_rec_no, 1);
    EXPECT_FALSE(chain_a->link_closed);
    field_link_add(b, chain_a); // ... and wrote b
    field_link_add(b, chain_a); // a field stands in a chain once
    ASSERT_NE(chain_a->link_next, nullptr);
    EXPECT_EQ(chain_a->link_next->link_field, b);
    EXPECT_EQ(chain_a->link_next->link_next, nullptr);

    // b already stands in a's chain, but asking for it as a head gives it a chain of its own. The
    // refusal below thus rests on the path from b back to a: a wrote b, so b may not write a.
    Tfield_link* chain_b = field_link_get(b); // b's change handler runs
    EXPECT_NE(chain_b, chain_a);
    t.ds.edit();
    fields_copy(&src.ds, &t.ds, false, {QStringLiteral("a")}, a, QString(), chain_b);
    EXPECT_EQ(a->asString(), QStringLiteral("1")); // refused: it would feed back into a's change
    fields_copy(&src.ds, &t.ds, false, {QStringLiteral("c")}, c, QString(), chain_b);
    EXPECT_EQ(c->asString(), QStringLiteral("z")); // c is not part of a's change
    fields_copy(&src.ds, &t.ds, false, {QStringLiteral("a")}, a, QString(), nullptr);
    EXPECT_EQ(a->asString(), QStringLiteral("x")); // without a chain there is no guard

    // Asking again for a's head on the same record returns it, closed; a
    // closed chain takes no more fields.
    EXPECT_EQ(field_link_get(a), chain_a);
    EXPECT_TRUE(chain_a->link_closed);
    field_link_add(c, chain_a);
    EXPECT_EQ(chain_a->link_next->link_next, nullptr);
    EXPECT_EQ(field_link_get(nullptr), nullptr);
    EXPECT_TRUE(field_link_allowed(nullptr, chain_a));
}

// ---------------------------------------------------------------------------
// Quick filter and dataset helpers

void quick_filter_with_many_terms()
{
    Table t({{"code", FieldType::String, 10}, {"name", FieldType::String, 20}},
            {{QStringLiteral("A1"), QStringLiteral("红色外套")},
             {QStringLiteral("红"), QStringLiteral("蓝")},
             {QStringLiteral("B2"), QStringLiteral("绿")}});
    // 12000 one-character terms and 11999 separators make 23999 characters. Odd places hold 红 and
    // even ones 色, so a row needs both in the same field, and only 红色外套 has them.
    QStringList terms;
    for (int i = 0; i < 12000; ++i)
        terms << (i % 2 ? QStringLiteral("红") : QStringLiteral("色"));
    const QString text = terms.join(u';');
    ASSERT_LT(text.size(), 32767); // a line edit's own limit
    dataset_quick_filter(t.ds, text);
    EXPECT_EQ(t.ds.recordCount(), 1);

    terms.fill(QStringLiteral("红"));
    dataset_quick_filter(t.ds, terms.join(u';'));
    EXPECT_EQ(t.ds.recordCount(), 2);
}

// As many terms as fit in the search box, each joined with AND per field.
// Run on a thread with a 1 MB stack, the main thread's size on some
// desktops: the filter must not need stack in proportion to its terms.
TEST(DbHelpers, QuickFilterWithTwelveThousandTerms)
{
    // The body is a void function of its own because a failed ASSERT returns only from the
    // function it stands in.
    QThread* worker = QThread::create([] { quick_filter_with_many_terms(); });
    // The stack size has to be set before start() to take effect.
    worker->setStackSize(1024 * 1024);
    worker->start();
    // wait() gives up after two minutes. The ASSERT then leaves before delete, since destroying a
    // QThread that still runs aborts the program.
    ASSERT_TRUE(worker->wait(120000));
    delete worker;
}

TEST(DbHelpers, QuickFilterGroupsTermsPerTextField)
{
    Table t({{"code", FieldType::String, 10}, {"name", FieldType::String, 20}, {"qty", FieldType::Integer, 0},
             {"hidden", FieldType::String, 10}},
            {{QStringLiteral("A1"), QStringLiteral("红色外套"), 1, QStringLiteral("红")},
             {QStringLiteral("B2"), QStringLiteral("红色"), 2, QStringLiteral("x")},
             {QStringLiteral("A1红外"), QStringLiteral("蓝"), 3, QString()},
             {QStringLiteral("O'K"), QStringLiteral("-"), 4, QString()}});
    // Hidden fields and the integer qty take no part in the filter; only code and name appear in
    // the expected text.
    t.f("hidden")->setVisible(false);

    dataset_quick_filter(t.ds, QStringLiteral("红;外"));
    EXPECT_EQ(t.ds.filter(), QStringLiteral("(code like '%红%' AND code like '%外%') OR "
                                            "(name like '%红%' AND name like '%外%')"));
    EXPECT_TRUE(t.ds.filtered());
    // Row 1 matches through name and row 3 through code; row 2 has 红 but not 外.
    EXPECT_EQ(t.ds.recordCount(), 2);

    // The quote has to be escaped inside the filter text, or the literal would end after the O.
    dataset_quick_filter(t.ds, QStringLiteral("O'K"));
    EXPECT_EQ(t.ds.recordCount(), 1);

    // Blank text empties the filter but leaves filtering switched on, so all four rows show.
    dataset_quick_filter(t.ds, QStringLiteral("  "));
    EXPECT_EQ(t.ds.filter(), QString());
    EXPECT_TRUE(t.ds.filtered());
    EXPECT_EQ(t.ds.recordCount(), 4);

    t.ds.onFilterRecord = [](rv::Dataset&) { return true; };
    dataset_reset(t.ds);
    EXPECT_FALSE(t.ds.active());
    EXPECT_FALSE(t.ds.filtered());
    EXPECT_EQ(t.ds.filter(), QString());
    EXPECT_FALSE(bool(t.ds.onFilterRecord));
}

TEST(DbHelpers, RebuildFieldsSetsOrClearsProviderFlags)
{
    Table t({{"k", FieldType::Integer, 0}, {"v", FieldType::String, 10}}, {{1, QStringLiteral("a")}});
    t.f("k")->setReadOnly(true);
    // The last argument chooses the provider flags: false leaves none, true sets InUpdate and
    // InWhere. The rebuild also drops the read-only mark set above. Fields are looked up by name
    // after each rebuild instead of being kept in a pointer.
    dataset_rebuild_fields(t.ds, {}, false);
    EXPECT_EQ(t.f("k")->providerFlags(), rv::ProviderFlags());
    EXPECT_FALSE(t.f("k")->readOnly());
    dataset_rebuild_fields(t.ds, {}, true);
    EXPECT_EQ(t.f("v")->providerFlags(), rv::ProviderFlags(rv::ProviderFlag::InUpdate) | rv::ProviderFlag::InWhere);
}

TEST_F(DmTest, FirstValueAndRowOfAQuery)
{
    rv::msg::Recorder rec;
    EXPECT_EQ(sql_first_value(&dm->dbs, QStringLiteral("select 'a' || 'b', 2 from rdb$database")), QStringLiteral("ab"));
    EXPECT_EQ(sql_first_row(&dm->dbs, QStringLiteral("select 'a', 2, cast(null as integer) from rdb$database")),
              (QStringList{QStringLiteral("a"), QStringLiteral("2"), QString()}));
    // Without a row the list still has one empty entry per column, so callers can index it by
    // column.
    EXPECT_EQ(sql_first_row(&dm->dbs, QStringLiteral("select 'a', 2 from rdb$database where 1=0")),
              (QStringList{QString(), QString()}));
    EXPECT_EQ(sql_first_value(&dm->dbs_des, QStringLiteral("select count(*) from cmsck")), QStringLiteral("0"));
    EXPECT_TRUE(rec.calls.isEmpty());

    // A failing query gives an empty value and one message box instead of an exception.
    EXPECT_EQ(sql_first_value(&dm->dbs, QStringLiteral("select nothing from nowhere")), QString());
    ASSERT_EQ(rec.calls.size(), 1);
    EXPECT_EQ(rec.calls[0].caption, QStringLiteral("提示"));
    EXPECT_EQ(rec.calls[0].buttons, rv::msg::Buttons::Ok);
    EXPECT_FALSE(rec.calls[0].text.isEmpty());

    // dataset_open raises the failure as a plain data error with its text.
    dm->dbs.close();
    dm->dbs.setCommandText(QStringLiteral("select nothing from nowhere"));
    // Firebird folds unquoted names to upper case, so the table name is searched without regard to
    // case.
    const QString err = data_error_of([&] { dataset_open(dm->dbs); });
    EXPECT_TRUE(err.contains(QStringLiteral("NOWHERE"), Qt::CaseInsensitive)) << err.toStdString();
}

TEST_F(DmTest, LockedFileIsADatabaseInUse)
{
    EXPECT_TRUE(file_is_locked(dbs->erp)); // attached by morvi_erp
    dm->morvi_erp.close();
    EXPECT_FALSE(file_is_locked(dbs->erp));
    EXPECT_FALSE(file_is_locked(dbs->erp + QStringLiteral(".missing")));
}

TEST(DbHelpers, SmallConnectionAndStreamHelpers)
{
    rv::db::Connection c;
    EXPECT_EQ(take_last_error(&c), QString());
    // Taking the error also clears it, so the second take returns nothing.
    set_last_error(&c, QStringLiteral("导入错误"));
    EXPECT_EQ(take_last_error(&c), QStringLiteral("导入错误"));
    EXPECT_EQ(take_last_error(&c), QString());
    EXPECT_EQ(take_last_error(nullptr), QString());

    // Entries are numbered from 0 and parted by a carriage return, with none after the last.
    EXPECT_EQ(ado_errors_text({{10, QStringLiteral("甲")}, {-3, QStringLiteral("乙")}}),
              QStringLiteral("0:错误代号:10\r描述:甲\r1:错误代号:-3\r描述:乙"));

    QBuffer buf;
    buf.open(QIODevice::ReadWrite);
    buf.write("abcdef");
    // After the write the buffer stands at position 6, where a plain read would yield nothing; the
    // helper has to rewind first.
    EXPECT_EQ(stream_to_bytes(&buf), QByteArray("abcdef")); // from position 0
    EXPECT_EQ(stream_to_bytes(nullptr), QByteArray());

    EXPECT_TRUE(temp_dir().endsWith(u'/'));
}

// ---------------------------------------------------------------------------
// Files

TEST(DbHelpers, FolderDeleteRemovesTheTreeButNeverFollowsLinks)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString tree = root.filePath(QStringLiteral("tree"));
    const QString outside = root.filePath(QStringLiteral("outside"));
    QDir().mkpath(tree + QStringLiteral("/sub/.hidden_dir"));
    QDir().mkpath(outside);
    auto touch = [](const QString& p) {
        QFile f(p);
        f.open(QIODevice::WriteOnly);
        f.write("x");
    };
    touch(tree + QStringLiteral("/a.txt"));
    touch(tree + QStringLiteral("/.hidden"));
    touch(tree + QStringLiteral("/sub/b.txt"));
    touch(tree + QStringLiteral("/sub/.hidden_dir/c.txt"));
    touch(outside + QStringLiteral("/keep.txt"));
    // The read-only file and the link are the hard cases: the file must go, and of the link only
    // the link itself, not keep.txt behind it.
    QFile::setPermissions(tree + QStringLiteral("/a.txt"), QFileDevice::ReadOwner);
    ASSERT_TRUE(QFile::link(outside, tree + QStringLiteral("/link")));
    // A read-only folder still has its entries removed.
    QFile::setPermissions(tree + QStringLiteral("/sub"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);

    QStringList failed, deleted;
    // With the second argument false the content goes but the folder itself stays; the trailing
    // slash must make no difference.
    EXPECT_TRUE(folder_delete(tree + u'/', false, &failed, &deleted));
    EXPECT_TRUE(failed.isEmpty()) << failed.join(u',').toStdString();
    // The five are the four files and the link; the folders sub and .hidden_dir are not counted.
    EXPECT_EQ(deleted.size(), 5);
    EXPECT_TRUE(QFileInfo(tree).isDir());
    // Hidden entries need the explicit flag, or isEmpty() would overlook a leftover .hidden.
    EXPECT_TRUE(QDir(tree).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/keep.txt")));

    EXPECT_TRUE(folder_delete(tree, true));
    EXPECT_FALSE(QFileInfo::exists(tree));
    // An empty path must be refused, because QDir takes it as the current directory.
    EXPECT_FALSE(folder_delete(QString(), true));
    EXPECT_FALSE(folder_delete(tree, true)); // nothing left to remove
}

TEST(DbHelpers, ResourcesAreWrittenBesideTheLibraryAndStayThere)
{
    QTemporaryDir root;
    const QString lib = root.filePath(QStringLiteral("email"));
    EXPECT_EQ(data_error_of([&] { resource_update(lib, "html", "email", "<p/>", true, nullptr); }),
              QStringLiteral("传入的加载文件不存在:") + lib);
    QFile(lib).open(QIODevice::WriteOnly);

    // With the flag true the fourth argument is the content itself; with false it is the path of a
    // source file, and a stream, when given, supplies the content instead.
    resource_update(lib, QStringLiteral("html"), QStringLiteral("email"), QStringLiteral("<p>邮件</p>"), true, nullptr);
    QFile page(resource_path(lib, QStringLiteral("html"), QStringLiteral("email")));
    EXPECT_EQ(QFileInfo(page).fileName(), QStringLiteral("EMAIL"));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(page.readAll()), QStringLiteral("<p>邮件</p>"));

    QBuffer picture;
    picture.setData(QByteArray("\xff\xd8jpeg", 6));
    picture.open(QIODevice::ReadOnly);
    // Leaves the stream in the middle, so all six bytes arrive only if the helper reads from the
    // start.
    picture.seek(3);
    resource_update(lib, QStringLiteral("jpg"), QStringLiteral("../../图 1.jpg"), QString(), false, &picture);
    const QString p = resource_path(lib, QStringLiteral("jpg"), QStringLiteral("../../图 1.jpg"));
    // The ../ parts of the name must not lead out of the library's own folder for this type.
    EXPECT_TRUE(QFileInfo(p).absoluteFilePath().startsWith(QFileInfo(lib).absoluteFilePath() + QStringLiteral(".res/JPG/")));
    QFile pf(p);
    ASSERT_TRUE(pf.open(QIODevice::ReadOnly));
    EXPECT_EQ(pf.readAll(), QByteArray("\xff\xd8jpeg", 6)); // the whole stream
    EXPECT_TRUE(QFileInfo::exists(page.fileName())); // earlier resources kept
    // A name that already looks like an encoded .. must still get a path of its own, or the two
    // resources would overwrite each other.
    EXPECT_NE(resource_path(lib, "jpg", ".."), resource_path(lib, "jpg", "%2E%2E"));
    EXPECT_FALSE(resource_path(lib, "jpg", "..").endsWith(QStringLiteral("/..")));

    EXPECT_EQ(data_error_of([&] { resource_update(lib, "jpg", "x", root.filePath("none.jpg"), false, nullptr); }),
              QStringLiteral("传入的来源文件不存在:") + root.filePath("none.jpg"));
}

TEST(DbHelpers, FormTextListsOwnedComponents)
{
    QObject form;
    form.setObjectName(QStringLiteral("F_test"));
    // Declared after form, child is destroyed first and leaves its parent; in the other order form
    // would try to delete an object on the stack.
    QObject child(&form);
    child.setObjectName(QStringLiteral("dbs_x"));
    QTemporaryDir root;
    const QString file = root.filePath(QStringLiteral("f.dfm"));
    const QString text = form_to_dfm(&form, file);
    EXPECT_TRUE(text.startsWith(QStringLiteral("object F_test: QObject\r\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("  object dbs_x: QObject\r\n  end\r\n")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("end\r\n")));
    QFile f(file);
    // Opened without the Text flag, so the CR LF line ends are compared as written.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()), text);
}
