// The record cycle of the data form on the demo's sales order: rights,
// refusals, defaults, line numbers, bill numbers that follow the bill type,
// audit stamps, typed validation and the parameter mapping of drill-downs.

#include "record_fixture.h"

#include "core/config.h"
#include "core/helpers.h"
#include "core/helpers_params.h"

#include "platform/grid/grid_view.h"

#include <QKeyEvent>

#include <functional>

namespace {

using rctest::RecordTest;

// Adds nothing to the fixture and gives these tests a suite name of their own. The tests go
// through the form's record calls in a fixed order: choose the table with set_cur_table, set the
// edit state, then call record_insert, record_edit or record_delete, and end with record_save or
// record_cancel.
class Cycle : public RecordTest {};

TEST_F(Cycle, ReadOnlyDatabaseLeavesEvenTheAdministratorWithoutRights)
{
    // Set before the form is built, so that the rights the form gets while opening are already
    // worked out for a read-only database.
    db_read_only = true;
    TF_dbchild* f = order_form();
    ASSERT_NE(f, nullptr);
    // The five rights are joined with "or", so a single one left on fails the line.
    EXPECT_FALSE(f->can_insert || f->can_edit || f->can_delete || f->can_query || f->can_print);
    EXPECT_FALSE(f->record_insert());
    EXPECT_FALSE(f->record_edit());
    EXPECT_FALSE(f->record_delete());
    EXPECT_GT(f->dbc_m->recordCount(), 0); // what the build opened still shows
    // The flag is not part of the form and would outlast it, so it is put back by hand.
    db_read_only = false;
}

// Each case writes a creator into the current master row and then asks the same question three
// ways: is_own_record, record_edit and record_delete have to agree. With the user "Demo", " demo "
// counts as own once blanks and case are dropped, while "other" and an empty creator count as
// foreign.
TEST_F(Cycle, OwnRecordsIgnoreCaseAndBlanks)
{
    TF_dbchild* f = order_form();
    ASSERT_NE(f, nullptr);
    f->can_cross_edit = false;
    cur_user_nm = QStringLiteral("Demo");
    Ttable_property_rec* master = table(f, "01");
    const struct {
        const char* creator;
        bool own;
    } cases[] = {{" demo ", true}, {"DEMO", true}, {"Demo", true}, {"other", false}, {"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.creator);
        // Raised only around the test's own write to CREATOR and lowered before the calls under
        // test, so that those run as they would for a user.
        f->internal_edit = true;
        set_edit_state(f, es_modify);
        f->dbc_m->edit();
        f->dbc_m->findField(QStringLiteral("CREATOR"))->setAsString(QString::fromUtf8(c.creator));
        f->dbc_m->post();
        f->internal_edit = false;
        EXPECT_EQ(f->is_own_record(master), c.own);
        // The comparisons take the whole list of messages, so whatever was recorded before has to
        // go first.
        rec.calls.clear();
        EXPECT_EQ(f->record_edit(), c.own);
        if (!c.own) {
            EXPECT_EQ(rec.texts(), QStringList{lang_msg(QStringLiteral("record_del_otheruser"))});
        }
        set_edit_state(f, es_delete);
        rec.calls.clear();
        // Deletion is tried on foreign rows alone. It is refused there, so no row is lost and the
        // next case finds the same one to work on.
        if (!c.own) {
            EXPECT_FALSE(f->record_delete());
            EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("不能修改或删除该其它用户新增的记录!")});
        }
    }
    f->can_cross_edit = true;
    // The last case left an empty creator, which was foreign a moment ago. With can_cross_edit on,
    // the same row passes, so the right overrides the comparison of names.
    EXPECT_TRUE(f->is_own_record(master));
    // The creators were posted to the dataset but not saved; this drops them.
    f->dbc_m->cancelUpdates();
}

TEST_F(Cycle, DetailOfAnEmptyMasterIsRefused)
{
    // Has to run before the form is opened, because the form loads its master rows while it is
    // built.
    erp_exec(QStringLiteral("delete from DEMO_ORDER_M"));
    TF_dbchild* f = order_form();
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->dbc_m->recordCount(), 0);
    // record_insert works on the current table, so "02" has to be chosen first for this to be the
    // insert of a detail row.
    f->set_cur_table(table(f, "02"));
    set_edit_state(f, es_insert);
    rec.calls.clear();
    EXPECT_FALSE(f->record_insert());
    EXPECT_EQ(rec.texts(), QStringList{lang_msg(QStringLiteral("table_no_mdata"))});
}

// A new bill holds a placeholder text in DOC_NO instead of a number; the number itself is given by
// the save. Until then the cursor is held on the new row, and record_cancel is the way out used
// here.
TEST_F(Cycle, NewBillFollowsItsBillTypeAndCannotBeLeft)
{
    TF_dbchild* f = order_form();
    ASSERT_NE(f, nullptr);
    // The second argument is the number of detail lines to enter; with 0 the order consists of its
    // master row alone.
    enter_order(f, 0);
    rv::Field* no = f->dbc_m->findField(QStringLiteral("DOC_NO"));
    rv::Field* type = f->dbc_m->findField(QStringLiteral("BILL_TYPE"));
    EXPECT_EQ(type->asString(), QStringLiteral("SO01"));
    EXPECT_EQ(no->asString().trimmed(), QStringLiteral("自动生成"));
    EXPECT_EQ(f->dbc_m->findField(QStringLiteral("CREATOR"))->asString().trimmed(), cur_user_nm);
    EXPECT_EQ(f->dbc_m->findField(QStringLiteral("FLAG"))->asLargeInt(), 1);
    // Back and forth between bill types keeps the automatic text.
    f->dbc_m->edit();
    // Both assignments fall within one edit, so the number has to follow each change of the type
    // at once and not wait for the post.
    type->setAsString(QStringLiteral("SO02"));
    type->setAsString(QStringLiteral("SO01"));
    f->dbc_m->post();
    EXPECT_EQ(no->asString().trimmed(), QStringLiteral("自动生成"));
    // Leaving the new bill goes back to it, with one warning each time.
    const int new_row = f->dbc_m->recNo();
    // The second round shows that the refusal is not used up by the first, and that going back to
    // the row does not itself add another warning.
    for (int attempt = 0; attempt < 2; ++attempt) {
        rec.calls.clear();
        f->dbc_m->first();
        EXPECT_EQ(f->dbc_m->recNo(), new_row);
        EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("该单据为自动编码时，不能在新增状态切换到其它记录!")});
    }
    ASSERT_TRUE(f->record_cancel());
    // The two demo orders are left and no change is pending, so the cancelled bill will not reach
    // the database with a later save.
    EXPECT_EQ(f->dbc_m->recordCount(), 2);
    EXPECT_EQ(f->dbc_m->changeCount(), 0);
}

TEST_F(Cycle, FieldsClosedToEditsAreOpenWhileTheRowIsNew)
{
    TF_dbchild* f = order_form();
    ASSERT_NE(f, nullptr);
    TField_property_rec* r = f->get_field_property(QStringLiteral("01"), QStringLiteral("REMARK"));
    ASSERT_NE(r, nullptr);
    ASSERT_NE(r->ctrl, nullptr);
    ASSERT_TRUE(r->enabled);
    // Changed on the finished form, so the control can follow it only if record_edit and
    // record_insert look at the property again when they are called.
    r->can_edit = false;
    f->set_cur_table(table(f, "01"));
    set_edit_state(f, es_modify);
    ASSERT_TRUE(f->record_edit());
    EXPECT_FALSE(r->ctrl->isEnabled());
    ASSERT_TRUE(f->record_cancel());
    // The same property now gives the opposite result, because the state is es_insert: can_edit
    // limits existing rows, not new ones.
    set_edit_state(f, es_insert);
    ASSERT_TRUE(f->record_insert());
    EXPECT_TRUE(r->ctrl->isEnabled());
    ASSERT_TRUE(f->record_cancel());
}

TEST_F(Cycle, TypedNumbersStayAndCodeTypeFourLeavesTheNumberOpen)
{
    // Changed before the form is opened, so that the form sees SO02 with code type 4 from the
    // start. SO01 keeps its automatic numbering, which gives the test one type of each kind to
    // switch between.
    erp_exec(QStringLiteral("update CMSMQ set CODE_TYPE='4' where BILL_TYPE='SO02'"));
    TF_dbchild* f = order_form();
    ASSERT_NE(f, nullptr);
    enter_order(f, 0);
    rv::Field* no = f->dbc_m->findField(QStringLiteral("DOC_NO"));
    rv::Field* type = f->dbc_m->findField(QStringLiteral("BILL_TYPE"));
    f->dbc_m->edit();
    type->setAsString(QStringLiteral("SO02"));
    // The automatic text must go, since under code type 4 it would stand for a number that nobody
    // is going to fill in.
    EXPECT_EQ(no->asString().trimmed(), QString());
    no->setAsString(QStringLiteral("T-1"));
    // SO01 numbers automatically, yet the typed text stays: a switch of type replaces the
    // placeholder, not what the user entered.
    type->setAsString(QStringLiteral("SO01"));
    EXPECT_EQ(no->asString().trimmed(), QStringLiteral("T-1"));
    f->dbc_m->post();
    // A typed number is kept by the save.
    ASSERT_TRUE(f->record_save(true)) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(erp_count(QStringLiteral("select count(*) from DEMO_ORDER_M where DOC_NO='T-1'")), 1);
    // No row in the counter table means that neither entering nor saving the bill used up a number
    // of the series.
    EXPECT_EQ(erp_count(QStringLiteral("select count(*) from INVOICE_COUNTER")), 0);
}

TEST_F(Cycle, EditRefreshNumbersAgainAtTheNextSave)
{
    // The parameter goes in with the program's data when the form is opened. Without it a saved
    // bill would be expected to keep its number through later edits.
    TF_dbchild* f = order_form({QStringLiteral("edit_refresh=Y")});
    ASSERT_NE(f, nullptr);
    enter_order(f, 0);
    ASSERT_TRUE(f->record_save(true)) << rec.texts().join(u'|').toStdString();
    const QString prefix = rctest::period_prefix(QStringLiteral("SO01"));
    rv::Field* no = f->dbc_m->findField(QStringLiteral("DOC_NO"));
    EXPECT_EQ(no->asString().trimmed(), prefix + QStringLiteral("001"));
    // Moves the session's clock past the first save, so that the edit carries a time of its own.
    session_clock = session_clock.addSecs(1);
    set_edit_state(f, es_modify);
    ASSERT_TRUE(f->record_edit());
    f->dbc_m->edit();
    f->dbc_m->findField(QStringLiteral("REMARK"))->setAsString(QStringLiteral("再编号"));
    f->dbc_m->post();
    ASSERT_TRUE(f->record_save(true)) << rec.texts().join(u'|').toStdString();
    // The bill type has not changed and the row is the same one; the save alone moved it from 001
    // to 002.
    EXPECT_EQ(no->asString().trimmed(), prefix + QStringLiteral("002"));
    EXPECT_EQ(erp_count(QStringLiteral("select count(*) from DEMO_ORDER_M where DOC_NO='%1'").arg(prefix + "002")), 1);
}

TEST_F(Cycle, LineNumbersFollowTheCursorRowOrTheCount)
{
    // The expected numbers fit the larger of two candidates: the cursor row's number plus one, and
    // the row count plus one. On 0002 of three rows that is 3 against 4, giving 0004; on 0007 of
    // three rows 8 against 4, giving 0008; without rows the count gives 0001.
    const struct {
        const char* rows;
        const char* cursor;
        const char* expected;
    } cases[] = {{"0001,0002,0003", "0002", "0004"}, {"0001,0002,0007", "0007", "0008"}, {"", "", "0001"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rows);
        // The lines are replaced before each form is built, so every case loads its own set and
        // depends on nothing from the case before.
        erp_exec(QStringLiteral("delete from DEMO_ORDER_D where DOC_NO='SO260002'"));
        // Skipping empty parts matters for the last case: splitting "" would otherwise yield one
        // empty text and insert a line with an empty REC_ID.
        for (const QString& r : QString::fromLatin1(c.rows).split(u',', Qt::SkipEmptyParts))
            erp_exec(QStringLiteral("insert into DEMO_ORDER_D (DOC_NO, REC_ID, ITEM_NO, QTY, CREATOR, FLAG) "
                                    "values ('SO260002', '%1', 'P001', 1, '%2', 1)")
                         .arg(r, cur_user_nm));
        TF_dbchild* f = order_form();
        ASSERT_NE(f, nullptr);
        ASSERT_TRUE(go_to(f, QStringLiteral("SO260002")));
        rv::ClientDataset* d = detail(f);
        // An empty cursor text means there is no line to stand on, so nothing is looked up.
        if (*c.cursor) {
            ASSERT_TRUE(d->locate(QStringLiteral("REC_ID"), QString::fromLatin1(c.cursor)));
        }
        f->set_cur_table(table(f, "02"));
        set_edit_state(f, es_insert);
        ASSERT_TRUE(f->record_insert());
        EXPECT_EQ(d->findField(QStringLiteral("REC_ID"))->asString(), QString::fromLatin1(c.expected));
        // The new line has to take over the master's document number, or it would belong to no
        // order.
        EXPECT_EQ(d->findField(QStringLiteral("DOC_NO"))->asString().trimmed(), QStringLiteral("SO260002"));
        f->record_cancel();
        set_edit_state(f, es_browse);
        // The fixture's list must forget the form before it is deleted here, or it would keep a
        // pointer to an object that no longer exists.
        made.removeAll(f);
        delete f;
    }
}

TEST_F(Cycle, CancelAfterASavedImageAsksFirst)
{
    TF_dbchild* f = order_form();
    ASSERT_NE(f, nullptr);
    enter_order(f, 1);
    // Set by hand in place of storing a picture; the question depends on this flag.
    f->image_saved = true;
    rec.calls.clear();
    // The answer has to be ready before the call, because record_cancel asks its question while it
    // runs.
    rec.answers = {rv::msg::Result::No};
    EXPECT_FALSE(f->record_cancel());
    EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("图片已保存,是否需要取消？取消后请重新设置图片!")});
    // After "No" both the detail line and the master row are still pending, so the refusal comes
    // before either table has been touched.
    EXPECT_EQ(detail(f)->changeCount(), 1);
    EXPECT_EQ(f->dbc_m->changeCount(), 1);
    rec.answers = {rv::msg::Result::Yes};
    EXPECT_TRUE(f->record_cancel());
    EXPECT_EQ(detail(f)->changeCount(), 0);
    EXPECT_EQ(f->dbc_m->changeCount(), 0);
}

TEST_F(Cycle, RowStampedAtInsertIsNotStampedAsModifiedAtTheSameMoment)
{
    TF_dbchild* f = order_form();
    ASSERT_NE(f, nullptr);
    enter_order(f, 0);
    // The session's clock has not moved since the insert, so this edit still counts as part of
    // entering the row: no modifier, and FLAG stays at 1.
    f->dbc_m->edit();
    f->dbc_m->findField(QStringLiteral("REMARK"))->setAsString(QStringLiteral("x"));
    f->dbc_m->post();
    EXPECT_TRUE(f->dbc_m->findField(QStringLiteral("MODIFIER"))->isNull());
    EXPECT_EQ(f->dbc_m->findField(QStringLiteral("FLAG"))->asLargeInt(), 1);
    ASSERT_TRUE(f->record_cancel());
    // A row of another moment passed through without a change keeps its
    // stamps and is not written; stored with a change it is stamped, and
    // its flag counts the edit.
    ASSERT_TRUE(go_to(f, QStringLiteral("SO260002")));
    const qint64 flag = f->dbc_m->findField(QStringLiteral("FLAG"))->asLargeInt();
    set_edit_state(f, es_modify);
    ASSERT_TRUE(f->record_edit());
    // Edit and post with nothing set in between, as happens when a user merely passes through a
    // row.
    f->dbc_m->edit();
    f->dbc_m->post();
    EXPECT_TRUE(f->dbc_m->findField(QStringLiteral("MODIFIER"))->isNull());
    EXPECT_EQ(f->dbc_m->findField(QStringLiteral("FLAG"))->asLargeInt(), flag);
    EXPECT_EQ(f->dbc_m->changeCount(), 0);
    f->dbc_m->edit();
    f->dbc_m->findField(QStringLiteral("REMARK"))->setAsString(QStringLiteral("y"));
    f->dbc_m->post();
    EXPECT_EQ(f->dbc_m->findField(QStringLiteral("MODIFIER"))->asString().trimmed(), cur_user_nm);
    EXPECT_EQ(f->dbc_m->findField(QStringLiteral("FLAG"))->asLargeInt(), flag + 1);
    ASSERT_TRUE(f->record_cancel());

    // Saved, then changed before the session's clock moves on: a change
    // of the saved row all the same.
    enter_order(f, 0);
    ASSERT_TRUE(f->record_save(true)) << rec.texts().join(u'|').toStdString();
    // The clock is deliberately left where it was. Equal times spare a row from the modified stamp
    // only while it is still unsaved; after the save the edit must be stamped.
    set_edit_state(f, es_modify);
    ASSERT_TRUE(f->record_edit());
    f->dbc_m->edit();
    f->dbc_m->findField(QStringLiteral("REMARK"))->setAsString(QStringLiteral("z"));
    f->dbc_m->post();
    EXPECT_EQ(f->dbc_m->findField(QStringLiteral("MODIFIER"))->asString().trimmed(), cur_user_nm);
}

// A single text column plays all the types: each case rewrites the property record of REMARK and
// puts a raw text into the field. field_check_value judges by this metadata and not by the type of
// the column.
TEST_F(Cycle, FieldValuesAreCheckedByTheirMetadataType)
{
    TF_dbchild* f = order_form();
    ASSERT_NE(f, nullptr);
    TField_property_rec* rec_ = f->get_field_property(QStringLiteral("01"), QStringLiteral("REMARK"));
    rv::Field* field = f->dbc_m->findField(QStringLiteral("REMARK"));
    // Dates are judged by their shape: 2024-02-30 passes, 2024-2-3 lacks digits and fails, and
    // bare separators count as empty. A 0 in a required int field is a value, not a blank. A time
    // needs a format to pass here: 0930 fits "0000", 930 is one digit short, and 0000 without a
    // format is refused.
    const struct {
        const char* type;
        const char* text;
        bool can_null;
        const char* format; // option format, "" none
        const char* key;    // expected message key, "" passes
        bool coded = false; // items given as "code:name", kept as code=name
    } cases[] = {
        {"date", "2024-02-30", true, "", ""},
        {"date", "2024-2-3", true, "", "field_nodate"},
        {"date", " - - ", true, "", ""},
        {"month", "2024-01", true, "", ""},
        {"month", "2024-1", true, "", "field_noyymm"},
        {"int", "0", false, "", ""},
        {"int", "abc", false, "", "field_noint"},
        {"float", "1.5", true, "", ""},
        {"float", "x", true, "", "field_nofloat"},
        {"time", "0000", true, "", "field_notime"},
        {"time", "0930", true, "0000", ""},
        {"time", "930", true, "0000", "field_notime"},
        {"enum", "B", true, "", ""},
        {"enum", "Z", true, "", "field_noenum"},
        // A coded list stores the code of the chosen item.
        {"enum", "C", true, "", "", true},
        {"enum", "成品", true, "", "field_noenum", true},
        {"char", "", false, "", "field_nonull"},
    };
    set_edit_state(f, es_modify);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.text);
        rec_->data_type = QString::fromLatin1(c.type);
        rec_->can_null = c.can_null;
        // Without a format the options are removed altogether, so that no format of an earlier
        // case lives on in the shared property record.
        rec_->options = *c.format ? std::make_unique<QStringList>(QStringList{QStringLiteral("format=") + c.format})
                                  : nullptr;
        rec_->items = c.coded ? std::make_unique<QStringList>(QStringList{QStringLiteral("A=原材料"), QStringLiteral("C=成品")})
                              : std::make_unique<QStringList>(QStringList{QStringLiteral("A"), QStringLiteral("B")});
        f->dbc_m->edit();
        field->setAsString(QString::fromLatin1(c.text));
        QString message;
        // Called on the pending value, before any post, so the check sees exactly the text just
        // set.
        const bool ok = f->field_check_value(QStringLiteral("01"), field, message);
        EXPECT_EQ(ok, !*c.key);
        if (*c.key) {
            const QString key = lang_msg(QString::fromLatin1(c.key));
            // The message opens with the field's caption in brackets and ends with the text of the
            // expected key; the two ends are compared separately because of what may stand between
            // them.
            EXPECT_TRUE(message.startsWith(QStringLiteral("【备注】"))) << message.toStdString();
            EXPECT_TRUE(message.endsWith(key)) << message.toStdString();
            // Only the required-field message runs on without a line break.
            EXPECT_EQ(message.contains(QStringLiteral("\r\n")), QByteArray(c.key) != "field_nonull");
        } else {
            EXPECT_TRUE(message.isEmpty());
        }
        // Drops the value whatever the result was, so a refused text is never posted and each case
        // starts from the stored one.
        f->dbc_m->cancel();
    }
    // A text longer than the column is refused in the user's words (a grid
    // cell takes any length); blanks after it do not count.
    rec_->data_type = QStringLiteral("char");
    rec_->can_null = true;
    rec_->options.reset();
    rec_->items.reset();
    // Taken from the column itself, so the limits below stay right if its width changes.
    const int size = field->size();
    ASSERT_GT(size, 0);
    // The limit counts characters, not bytes: 甲 takes three bytes in UTF-8, yet a text of exactly
    // the column's size passes. For a size of 10, ten characters pass, ten and three blanks pass,
    // and eleven are refused.
    for (const auto& [text, refused] : {std::pair{QString(size, u'甲'), false},
                                        std::pair{QString(size, u'甲') + QStringLiteral("   "), false},
                                        std::pair{QString(size + 1, u'甲'), true}}) {
        SCOPED_TRACE(text.size());
        f->dbc_m->edit();
        field->setAsString(text);
        QString message;
        EXPECT_EQ(f->field_check_value(QStringLiteral("01"), field, message), !refused);
        EXPECT_EQ(message, refused ? QStringLiteral("【备注】的长度不能超过 %1 个字符!").arg(size) : QString());
        f->dbc_m->cancel();
    }
}

// A mapping has the form "param=expression", or is just a name when both sides are the same.
// map_query_params takes the values from the current row of the source dataset, here one row built
// in memory.
TEST_F(Cycle, MappingTextsFillQueryParameters)
{
    TF_dbchild* f = order_form();
    ASSERT_NE(f, nullptr);
    // Makes doc_day count as a date although its column is text, which is what lets "doc_day+7"
    // below add days.
    date_var_names = QStringLiteral("doc_day");
    rv::ClientDataset src;
    src.addFieldDef(QStringLiteral("CUST_NO"), rv::FieldType::String, 20);
    src.addFieldDef(QStringLiteral("QTY_TEXT"), rv::FieldType::String, 20);
    src.addFieldDef(QStringLiteral("QTY"), rv::FieldType::Integer);
    src.addFieldDef(QStringLiteral("DOC_DAY"), rv::FieldType::String, 10);
    src.addFieldDef(QStringLiteral("A"), rv::FieldType::String, 10);
    src.createDataSet();
    // The values follow the order in which the fields were defined above.
    src.appendRecord({QStringLiteral("C001"), QStringLiteral("21"), 21, QStringLiteral("2024-03-01"),
                      QStringLiteral("8")});
    // Names match without regard to case, and a leading "@" of the parameter is ignored.
    // Calculation applies to text fields: qty_text*2 gives 42, while the integer field qty keeps
    // its 21. 2024-03-01 plus 7 days is 2024-03-08, and a quoted text is taken as it stands. date1
    // and date2 find no mapping of their own and fall back to the ends of the date range.
    const struct {
        const char* param;
        const char* mapping;
        const char* expected;
    } cases[] = {
        {"cust_no", "cust_no", "C001"},
        {"@cust", "cust=cust_no", "C001"},
        {"n", "n=qty_text*2", "42"},
        {"n", "n=qty*2", "21"},
        {"d", "d=doc_day+7", "2024-03-08"},
        {"x", "x=a-1-2", ""},           // field "a", operand "1-2": 8 - (1-2) is not what is asked
        {"k", "k='lit'", "lit"},
        {"date1", "other", "<low>"},
        {"date2", "other", "<high>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mapping);
        rv::db::Params params;
        params.add(QString::fromLatin1(c.param));
        f->map_query_params(params, &src, nullptr, QString::fromLatin1(c.mapping));
        if (QByteArray(c.param) == "x") {
            // The first "-" splits: field a, operand "1-2" (not a number: 0).
            EXPECT_EQ(params[0].value.toString(), QStringLiteral("8"));
            continue;
        }
        // The range ends come from functions, so the table holds marks for them that are resolved
        // here.
        const QString expected = QByteArray(c.expected) == "<low>"    ? range_low_text()
                                 : QByteArray(c.expected) == "<high>" ? range_high_text()
                                                                      : QString::fromLatin1(c.expected);
        EXPECT_EQ(params[0].value.toString(), expected);
    }
    // The list of names is not part of the form, so it is emptied by hand for the tests that
    // follow.
    date_var_names.clear();
}

// split_unique_call works on text alone, so the test needs neither the fixture nor a database.
TEST(UniqueCall, ArgumentsAreTakenUpToTheSecondComma)
{
    // An argument counts only if a comma follows it: ":BILL_TYPE," gives one argument, and
    // ":BILL_TYPE" without the comma gives none. With three arguments the text is cut at the
    // second comma and ":X" is dropped. The name ends at the first colon, or at the end of the
    // text if there is none.
    const struct {
        const char* text;
        const char* name;
        const char* args;
    } cases[] = {
        {"GET_INVOICE_NO:BILL_TYPE,", "GET_INVOICE_NO", ":BILL_TYPE"},
        {"GET_INVOICE_NO:BILL_TYPE,:BILL_DATE,", "GET_INVOICE_NO", ":BILL_TYPE,:BILL_DATE"},
        {"GET_INVOICE_NO:BILL_TYPE,:BILL_DATE,:X,", "GET_INVOICE_NO", ":BILL_TYPE,:BILL_DATE"},
        {"GET_INVOICE_NO:BILL_TYPE", "GET_INVOICE_NO", ""},
        {"GET_INVOICE_NO", "GET_INVOICE_NO", ""},
    };
    for (const auto& c : cases) {
        QString name, args;
        split_unique_call(QString::fromLatin1(c.text), name, args);
        EXPECT_EQ(name, QString::fromLatin1(c.name)) << c.text;
        EXPECT_EQ(args, QString::fromLatin1(c.args)) << c.text;
    }
}

// The order of the calls is part of the test, since each draw moves a counter on. A number is made
// of the bill type, year and month as yyMM, and three digits.
TEST_F(Cycle, InvoiceNumbersOfTheProcedure)
{
    const QString month = QDate::currentDate().toString(QStringLiteral("yyMM"));
    auto draw = [&](const QString& sql) { return dm->morvi_erp.scalar(sql).toString().trimmed(); };
    EXPECT_EQ(draw(QStringLiteral("select INVOICE_NO from GET_INVOICE_NO('SO01')")), QStringLiteral("SO01") + month + "001");
    // A date of the current month shares its series with the call without a date, so this is 002.
    // The next draw, for February 2025, starts a series of its own at 001, and so does the one
    // without a bill type.
    EXPECT_EQ(draw(QStringLiteral("select INVOICE_NO from GET_INVOICE_NO('SO01', current_date)")),
              QStringLiteral("SO01") + month + "002");
    EXPECT_EQ(draw(QStringLiteral("select INVOICE_NO from GET_INVOICE_NO('SO01', date '2025-02-03')")),
              QStringLiteral("SO012502001"));
    EXPECT_EQ(draw(QStringLiteral("select INVOICE_NO from GET_INVOICE_NO")), month + "001");
    // A released number of the period is given again first.
    erp_exec(QStringLiteral("insert into CMSNX (NX001, NX002) values ('SO01', 'SO01") + month + QStringLiteral("001')"));
    EXPECT_EQ(draw(QStringLiteral("select INVOICE_NO from GET_INVOICE_NO('SO01')")), QStringLiteral("SO01") + month + "001");
    // Giving the number out again removes it from the released ones, so it cannot be drawn twice.
    EXPECT_EQ(erp_count(QStringLiteral("select count(*) from CMSNX")), 0);
    // The counter was not touched by the reuse of 001: it stood at 002 and goes on with 003.
    EXPECT_EQ(draw(QStringLiteral("select INVOICE_NO from GET_INVOICE_NO('SO01')")), QStringLiteral("SO01") + month + "003");
}

} // namespace

namespace {

// Same fixture under a second suite name, for refusals that come from rights, from wrong form
// parameters or from what others did to the stored row.
class Rights : public rctest::RecordTest {};

TEST_F(Rights, BillTypeRightsLimitDetailChanges)
{
    // The administrator's right to change SO01 documents is taken away.
    sys_exec(QStringLiteral("update P_BILL_PURVIEW set CAN_EDIT='N' where USER_NO='admin' and BILL_TYPE='SO01'"));
    TF_dbchild* f = order_form();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(go_to(f, QStringLiteral("SO260002")));
    // An empty type stands for that of the current document, SO01 here. Kind 1 is the right to
    // change that was just taken away; kind 2 is still granted. A type that does not exist limits
    // nothing.
    EXPECT_FALSE(f->bill_type_right(1, QString()));
    EXPECT_TRUE(f->bill_type_right(2, QString()));
    EXPECT_TRUE(f->bill_type_right(1, QStringLiteral("SO02")));
    EXPECT_TRUE(f->bill_type_right(1, QStringLiteral("XX99"))); // no such bill type
    f->set_cur_table(table(f, "02"));
    // A detail line is part of its document, so inserting, changing and deleting lines all fall
    // under the missing right to change the document. Deletion has a message of its own.
    const struct {
        const char* name;
        int state;
        std::function<bool()> run;
        QString message;
    } cases[] = {
        {"insert", es_insert, [f] { return f->record_insert(); }, lang_msg(QStringLiteral("bill_limit_edit"))},
        {"edit", es_modify, [f] { return f->record_edit(); }, lang_msg(QStringLiteral("bill_limit_edit"))},
        {"delete", es_delete, [f] { return f->record_delete(); }, QStringLiteral("无权限新增、修改、删除该类型的单据!")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        set_edit_state(f, c.state);
        rec.calls.clear();
        EXPECT_FALSE(c.run());
        EXPECT_EQ(rec.texts(), QStringList{c.message});
        // The refusal has to come before the dataset is touched, or an insert would leave an empty
        // line behind.
        EXPECT_EQ(detail(f)->changeCount(), 0);
    }
}

TEST_F(Rights, BillFieldParametersMustNameFields)
{
    const struct {
        const char* data;
        const char* message;
    } cases[] = {
        {"bill_type=NO_SUCH", "单据类型字段设置有误!"},
        {"bill_no=NO_SUCH", "单据号字段设置有误!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        // Cleared before opening, because the complaint is raised while the form is being built.
        rec.calls.clear();
        TF_dbchild* f = open_form(program(QStringLiteral("201"), QString::fromLatin1(demo_dbform_class),
                                          {QString::fromLatin1(c.data)}));
        ASSERT_NE(f, nullptr);
        // A failed build still hands back a form, so success has to be read from "created" and not
        // from the pointer.
        EXPECT_FALSE(f->created);
        EXPECT_TRUE(rec.texts().join(u'|').contains(QString::fromUtf8(c.message))) << rec.texts().join(u'|').toStdString();
    }
}

TEST_F(Rights, RecordStateComparesTheStoredFlag)
{
    TF_dbchild* f = order_form();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(go_to(f, QStringLiteral("SO260002")));
    Ttable_property_rec* master = table(f, "01");
    // Three results are told apart: 100 when the stored FLAG equals the loaded one, 110 when it
    // has moved on, and 0 when the table has no key condition to find the row by.
    EXPECT_EQ(f->get_record_state(master, nullptr, 1), 100);
    // Written straight to the database, as another user's save would be, so the form goes on
    // holding the old flag.
    erp_exec(QStringLiteral("update DEMO_ORDER_M set FLAG=FLAG+1 where DOC_NO='SO260002'"));
    EXPECT_EQ(f->get_record_state(master, nullptr, 1), 110);
    const QString key = master->key_where;
    master->key_where.clear();
    EXPECT_EQ(f->get_record_state(master, nullptr, 1), 0);
    // The key condition is needed again, since the master check below has to find the stored row.
    master->key_where = key;
    // Edit model 1 refuses a detail save on such a master; model 0 does not.
    QString message;
    cur_edit_model = 1;
    f->check_master_state(message);
    EXPECT_EQ(message, QStringLiteral("该主记录已被其它用户更改!"));
    cur_edit_model = 0;
    // The same variable still holds the earlier message, so this also shows that the check empties
    // it when there is nothing to report.
    f->check_master_state(message);
    EXPECT_TRUE(message.isEmpty());
}

TEST_F(Rights, CreatorGuardRefusesOtherUsersRowsAtSave)
{
    TF_dbchild* f = order_form();
    ASSERT_NE(f, nullptr);
    f->can_cross_edit = false;
    // Installed by hand after the right was withdrawn, to try the check at save on its own.
    f->install_creator_guard();
    // SO260001 belongs to the ordinary user; the form itself changes it.
    ASSERT_TRUE(go_to(f, QStringLiteral("SO260001")));
    set_edit_state(f, es_modify);
    // The dataset is edited directly because record_edit would already refuse a row of another
    // user, and the save would never be reached.
    f->dbc_m->edit();
    f->dbc_m->findField(QStringLiteral("REMARK"))->setAsString(QStringLiteral("不是我的"));
    f->dbc_m->post();
    rec.calls.clear();
    EXPECT_FALSE(f->record_save(true));
    EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("system error:\n") + QStringLiteral("不能修改或删除其用户的记录!")});
    // The refused change stays pending in the form while the database keeps its old text, so the
    // user's input is not lost.
    EXPECT_EQ(f->dbc_m->changeCount(), 1);
    EXPECT_EQ(erp_count(QStringLiteral("select count(*) from DEMO_ORDER_M where REMARK='不是我的'")), 0);
}

TEST_F(Rights, DeletingSelectedRowsTakesOnlyOwnRows)
{
    TF_dbchild* f = order_form();
    ASSERT_NE(f, nullptr);
    Ttable_property_rec* master = table(f, "01");
    rv::GridView* view = TF_dbchild::grid_view(master->grid);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->kind(), rv::ViewKind::Table);
    f->can_cross_edit = false;
    set_edit_state(f, es_delete);
    view->selectRow(0, false);
    // The second argument adds to the selection, so both orders are chosen: one foreign, one own.
    view->selectRow(1, true);
    rec.calls.clear();
    // Reports success although one of the two rows is skipped, and the skipping itself brings no
    // message: the one question is all the user sees.
    EXPECT_TRUE(f->record_delete());
    EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("是否删除所选记录?")});
    // The ordinary user's order stays; the administrator's own is deleted
    // and its number recorded as released.
    EXPECT_EQ(f->dbc_m->recordCount(), 1);
    EXPECT_TRUE(go_to(f, QStringLiteral("SO260001")));
    // The released number waits in a dataset of its own and reaches the CMSNX table with the save
    // below, together with the deletion.
    EXPECT_EQ(dm->dbc_cmsnx.changeCount(), 1);
    ASSERT_TRUE(f->record_save(true)) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(erp_count(QStringLiteral("select count(*) from DEMO_ORDER_M")), 1);
    EXPECT_EQ(erp_count(QStringLiteral("select count(*) from CMSNX where NX002='SO260002'")), 1);
}

TEST_F(Rights, ImportKeyNeedsTheImportRight)
{
    TF_dbchild* f = order_form();
    ASSERT_NE(f, nullptr);
    // Both conditions are needed: the user's right on the form and the current table's permission.
    // Each is switched off in turn and has its own message.
    const struct {
        bool form_right;
        bool table_allows;
        const char* message;
    } cases[] = {
        {false, true, "你没有该模块的导入权限!"},
        {true, false, "该模块不能批量导入!"},
        {true, true, nullptr},
    };
    for (const auto& c : cases) {
        f->can_import = c.form_right;
        f->cur_table->can_import = c.table_allows;
        rec.calls.clear();
        QKeyEvent key(QEvent::KeyPress, Qt::Key_F2, Qt::NoModifier);
        // The key counts as handled even when the import is refused, so F2 is not passed on to do
        // something else.
        EXPECT_TRUE(f->child_key_message(&key));
        EXPECT_EQ(rec.texts(), c.message ? QStringList{QString::fromUtf8(c.message)} : QStringList{});
    }
}

} // namespace
