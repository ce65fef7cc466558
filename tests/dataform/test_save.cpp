// Saving a document through the data form on real databases: faults injected
// at every stage leave nothing in any database and the user's edits pending;
// concurrent draws give distinct numbers; edit model 1 conflicts; the save's
// own edge cases.

#include "record_fixture.h"

#include "core/db_helpers.h"
#include "core/login_checks.h"
#include "core/sys_data.h"
#include "platform/db/limbo.h"
#include "platform/sys/messages.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QSet>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using rctest::RecordTest;

class Save : public RecordTest {};

// How the commit's note of its parts is kept from being written.
enum class NoteSpoiled {
    no,
    folder_is_a_file, // the temporary folder cannot be made
    disk_full,        // the note's writes fail as on a full disk
};

struct FaultCase {
    const char* name;
    const char* fault;   // trigger named by the session switch, or none
    bool on_log;         // the switch is set on the log attachment
    bool detail_only;    // an existing order's line is changed, else a new order with three lines
    bool silent;         // show_messages off: the text goes to last_error
    const char* text;    // the trigger's message, or the words the user reads
    NoteSpoiled note = NoteSpoiled::no;
};

// Every fault undoes the whole save: one at a stage of the save, or the
// note of the commit's parts (its record for a commit cut off midway) that
// cannot be written before the first part commits.
TEST_F(Save, FaultAnywhereLeavesNothingSavedAndTheEditsPending)
{
    const FaultCase cases[] = {
        {"number draw", "T_DRAW", false, false, false, "fault at the number draw"},
        {"detail apply", "T_DETAIL", false, false, true, "fault at a detail row"},
        {"master flag", "T_MASTER", false, true, false, "fault at the master row"},
        {"log commit", "T_COMMIT", true, false, false, "fault at the log commit"},
        {"log commit, detail only", "T_COMMIT", true, true, true, "fault at the log commit"},
        {"note: temporary folder is a file", nullptr, false, false, false, "文件夹无法建立或已被占用",
         NoteSpoiled::folder_is_a_file},
        {"note: disk full, detail only", nullptr, false, true, true, "磁盘已满",
         NoteSpoiled::disk_full},
    };
    make_fault_triggers();
    const QString saved_temp_path = temp_path;
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        TF_dbchild* f = order_form();
        ASSERT_NE(f, nullptr);
        rv::ClientDataset* d = detail(f);
        const qint64 logs_before = log_count(QStringLiteral("select count(*) from P_SYS_LOGM"));
        const qint64 adds_before = log_count(QStringLiteral("select count(*) from P_SYS_LOGM where OPR_TYPE='add'"));
        const qint64 orders_before = erp_count(QStringLiteral("select count(*) from DEMO_ORDER_M"));
        const qint64 lines_before = erp_count(QStringLiteral("select count(*) from DEMO_ORDER_D"));
        const qint64 flag_before = erp_count(QStringLiteral("select FLAG from DEMO_ORDER_M where DOC_NO='SO260002'"));
        if (c.detail_only) {
            ASSERT_TRUE(go_to(f, QStringLiteral("SO260002")));
            f->set_cur_table(table(f, "02"));
            set_edit_state(f, es_modify);
            ASSERT_TRUE(f->record_edit());
            d->edit();
            d->findField(QStringLiteral("QTY"))->setAsString(QStringLiteral("5"));
            d->post();
        } else {
            enter_order(f, 3);
        }
        const int master_changes = f->dbc_m->changeCount();
        const int detail_changes = d->changeCount();
        const QVariant master_flag = f->dbc_m->findField(QStringLiteral("FLAG"))->value();
        if (c.fault)
            set_fault(c.on_log ? dm->morvi_log : dm->morvi_erp, QString::fromLatin1(c.fault));
        const QString not_a_folder = work.filePath(QStringLiteral("not-a-folder"));
        const QString full_note = QDir(limbo_record_folder()).filePath(rv::db::parts_note_name());
        if (c.note == NoteSpoiled::folder_is_a_file) {
            QFile file(not_a_folder);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            temp_path = not_a_folder + u'/';
        } else if (c.note == NoteSpoiled::disk_full) {
            ASSERT_TRUE(QDir().mkpath(limbo_record_folder()));
            ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), full_note));
        }
        last_error.clear();
        rec.calls.clear();
        EXPECT_FALSE(f->record_save(!c.silent));
        if (c.fault)
            set_fault(c.on_log ? dm->morvi_log : dm->morvi_erp, QString());
        temp_path = saved_temp_path;
        QFile::remove(not_a_folder);
        QFile::remove(full_note);

        const QString text = c.silent ? last_error : last_error_text();
        if (c.fault) {
            EXPECT_TRUE(text.startsWith(QStringLiteral("system error:\n"))) << text.toStdString();
        } else {
            // In the user's words: what happened, that nothing was saved,
            // that the edits are kept, and what to do.
            for (const char* said : {"临时文件夹", "已全部撤销", "编辑的内容仍保留", "重新保存"})
                EXPECT_TRUE(text.contains(QString::fromUtf8(said))) << said << ": " << text.toStdString();
        }
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.text))) << text.toStdString();
        EXPECT_EQ(rec.calls.size(), c.silent ? 0 : 1);
        // Nothing in any database.
        EXPECT_EQ(erp_count(QStringLiteral("select count(*) from DEMO_ORDER_M")), orders_before);
        EXPECT_EQ(erp_count(QStringLiteral("select count(*) from DEMO_ORDER_D")), lines_before);
        EXPECT_EQ(erp_count(QStringLiteral("select count(*) from INVOICE_COUNTER")), 0);
        EXPECT_EQ(erp_count(QStringLiteral("select FLAG from DEMO_ORDER_M where DOC_NO='SO260002'")), flag_before);
        EXPECT_EQ(erp_count(QStringLiteral("select cast(sum(QTY) as integer) from DEMO_ORDER_D where DOC_NO='SO260002'")), 1);
        EXPECT_EQ(log_count(QStringLiteral("select count(*) from P_SYS_LOGM")), logs_before);
        // Exactly the user's edits are pending.
        EXPECT_EQ(f->dbc_m->changeCount(), master_changes);
        EXPECT_EQ(d->changeCount(), detail_changes);
        EXPECT_EQ(f->dbc_m->findField(QStringLiteral("FLAG"))->value(), master_flag);
        if (!c.detail_only) {
            EXPECT_EQ(f->dbc_m->findField(QStringLiteral("DOC_NO"))->asString().trimmed(), QStringLiteral("自动生成"));
            EXPECT_EQ(d->recordCount(), 3);
            for (int r = 1; r <= d->recordCount(); ++r)
                EXPECT_EQ(d->displayTextAt(r, *d->findField(QStringLiteral("DOC_NO"))).trimmed(),
                          QStringLiteral("自动生成"));
        }

        // The next attempt saves, and the first number was not consumed.
        rec.calls.clear();
        ASSERT_TRUE(f->record_save(true)) << rec.texts().join(u'|').toStdString();
        EXPECT_EQ(f->dbc_m->changeCount(), 0);
        EXPECT_EQ(d->changeCount(), 0);
        if (c.detail_only) {
            EXPECT_EQ(erp_count(QStringLiteral("select cast(sum(QTY) as integer) from DEMO_ORDER_D where DOC_NO='SO260002'")), 5);
            EXPECT_EQ(erp_count(QStringLiteral("select FLAG from DEMO_ORDER_M where DOC_NO='SO260002'")),
                      flag_before + 1);
            EXPECT_EQ(f->dbc_m->findField(QStringLiteral("FLAG"))->asLargeInt(), flag_before + 1);
            EXPECT_TRUE(f->dbc_m->readOnly());
        } else {
            const QString number = rctest::period_prefix(QStringLiteral("SO01")) + QStringLiteral("001");
            EXPECT_EQ(f->dbc_m->findField(QStringLiteral("DOC_NO"))->asString().trimmed(), number);
            EXPECT_EQ(erp_count(QStringLiteral("select count(*) from DEMO_ORDER_D where DOC_NO='%1'").arg(number)), 3);
            EXPECT_EQ(log_count(QStringLiteral("select count(*) from P_SYS_LOGM where OPR_TYPE='add'")),
                      adds_before + 1);
            // Reset for the next case: the saved order goes.
            erp_exec(QStringLiteral("delete from DEMO_ORDER_M where DOC_NO='%1'").arg(number));
            erp_exec(QStringLiteral("delete from INVOICE_COUNTER"));
        }
        erp_exec(QStringLiteral("update DEMO_ORDER_D set QTY=1 where DOC_NO='SO260002'"));
        erp_exec(QStringLiteral("update DEMO_ORDER_M set FLAG=%1 where DOC_NO='SO260002'").arg(flag_before));
        set_edit_state(f, es_browse);
        made.removeAll(f);
        delete f;
    }
}

// Another user draws a number while this save is about to: the save waits
// for the other transaction, and takes the next number without a word,
// both on the first draw of the period (the counter row is made by the
// other user meanwhile) and on a later one.
TEST_F(Save, TwoAttachmentsDrawDistinctNumbers)
{
    TF_dbchild* f = order_form();
    ASSERT_NE(f, nullptr);
    const QString prefix = rctest::period_prefix(QStringLiteral("SO01"));
    ASSERT_EQ(erp_count(QStringLiteral("select count(*) from INVOICE_COUNTER where BILL_TYPE='SO01' and PERIOD='%1'")
                            .arg(prefix.mid(4))),
              0);
    const struct {
        const char* what;
        const char* theirs;
        const char* ours;
    } rounds[] = {{"first draw of the period", "001", "002"}, {"a later draw", "003", "004"}};
    for (const auto& round : rounds) {
        SCOPED_TRACE(round.what);
        enter_order(f, 1);
        std::atomic<int> step{0};
        QString other_number;
        std::thread other([&] {
            auto c = testsupport::open_db(erp_path());
            c->startTransaction();
            other_number =
                c->scalar(QStringLiteral("select INVOICE_NO from GET_INVOICE_NO('SO01', current_date)")).toString();
            step = 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            c->commit();
            step = 2;
        });
        while (step.load() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        last_error.clear();
        const bool saved = f->record_save(false);
        EXPECT_EQ(step.load(), 2);
        other.join();
        ASSERT_TRUE(saved) << last_error.toStdString();
        EXPECT_TRUE(last_error.isEmpty()) << last_error.toStdString();
        set_edit_state(f, es_browse);
        EXPECT_EQ(other_number, prefix + QString::fromLatin1(round.theirs));
        EXPECT_EQ(f->dbc_m->findField(QStringLiteral("DOC_NO"))->asString().trimmed(),
                  prefix + QString::fromLatin1(round.ours));
    }
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
}

// Two users enter new orders with the same typed number, and the other's
// save has written its order but not committed it: the engine refuses this
// insert as a duplicate once its wait for the other runs out, although no
// order of that number exists. The save takes it as held by another user
// and tries again while the other goes on; once the other lets go it is
// saved (the other gave up) or refused as existing (the other committed).
// An order that was there before is refused at once.
TEST_F(Save, ATypedNumberAnotherUsersUnfinishedSaveHoldsIsWaitedFor)
{
    const QString typed = QStringLiteral("SO269950");
    enum class Other { committed_before, rolls_back, commits };
    struct Case {
        const char* name;
        Other other;
        bool saved;
    };
    const Case cases[] = {
        {"the other's order committed before", Other::committed_before, false},
        {"the other's save given up meanwhile", Other::rolls_back, true},
        {"the other's save committed meanwhile", Other::commits, false},
    };
    TF_dbchild* f = order_form();
    ASSERT_NE(f, nullptr);
    const qint64 own = dm->morvi_erp.scalar(QStringLiteral("select current_connection from rdb$database")).toLongLong();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        erp_exec(QStringLiteral("delete from DEMO_ORDER_M where DOC_NO='%1'").arg(typed));
        auto other = testsupport::open_db(erp_path());
        other->startTransaction();
        other->execute(QStringLiteral("insert into DEMO_ORDER_M (BILL_TYPE, DOC_NO, DOC_DATE, CUST_NO, CUR_NO, "
                                      "EX_RATE, PAY_KIND, REMARK, COMPANY, CREATOR, CREATE_DATE, FLAG) values "
                                      "('SO01', '%1', current_date, 'C002', 'RMB', 1, '2', 'other', 'DEMO', "
                                      "'演示用户', current_timestamp, 0)")
                           .arg(typed));
        if (c.other == Other::committed_before)
            other->commit();

        enter_order(f, 0);
        f->dbc_m->edit();
        f->dbc_m->findField(QStringLiteral("DOC_NO"))->setAsString(typed);
        f->dbc_m->post();
        // The other lets go once this save's insert has waited for it
        // twice, in two transactions: once tried again.
        auto watcher = testsupport::open_db(erp_path());
        QSet<qint64> waits;
        QTimer look;
        look.setInterval(50);
        QObject::connect(&look, &QTimer::timeout, [&] {
            if (!other->inTransaction())
                return;
            const QVariant t = watcher->scalar(
                QStringLiteral("select first 1 MON$TRANSACTION_ID from MON$STATEMENTS where MON$ATTACHMENT_ID = %1 "
                               "and MON$STATE = 1 and MON$SQL_TEXT containing 'insert' "
                               "and MON$SQL_TEXT containing 'DEMO_ORDER_M'")
                    .arg(own));
            if (t.isValid())
                waits.insert(t.toLongLong());
            if (waits.size() < 2)
                return;
            if (c.other == Other::commits)
                other->commit();
            else
                other->rollback();
        });
        look.start();
        rec.calls.clear();
        const bool saved = f->record_save(true);
        look.stop();
        if (other->inTransaction())
            other->rollback();
        EXPECT_EQ(saved, c.saved) << rec.texts().join(u'|').toStdString();
        if (c.saved) {
            EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
        } else {
            EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("【订单号】%1 已存在,不能重复保存!").arg(typed)});
            f->record_cancel();
        }
        set_edit_state(f, es_browse);
        // One order of the number: this save's or the other's.
        EXPECT_EQ(erp_count(QStringLiteral("select count(*) from DEMO_ORDER_M where DOC_NO='%1' and CUST_NO='%2'")
                                .arg(typed, c.saved ? QStringLiteral("C001") : QStringLiteral("C002"))),
                  1);
        EXPECT_EQ(erp_count(QStringLiteral("select count(*) from DEMO_ORDER_M where DOC_NO='%1'").arg(typed)), 1);
    }
}

// A key the database already holds, refused at the save: a key of the
// form's own table is named by its fields' captions; a row a trigger or a
// procedure writes beside the document is none of the user's fields, and
// is named by its table and columns (another table's caption of a column
// of the same name would misname it).
TEST_F(Save, AKeyThatExistsIsNamedByTheTableItIsIn)
{
    erp_exec(QStringLiteral("create table SIDE_ROWS (CUST_NO varchar(10) not null primary key, NOTE varchar(10))"));
    erp_exec(QStringLiteral("create trigger T_SIDE_ROWS for DEMO_ORDER_M after insert as begin "
                            "if (new.REMARK = 'side') then insert into SIDE_ROWS values (new.CUST_NO, 'x'); end"));
    erp_exec(QStringLiteral("insert into SIDE_ROWS values ('C001', 'there')"));
    struct Case {
        const char* name;
        const char* doc_no; // typed, or drawn at the save
        const char* remark;
        const char* told;
    };
    const Case cases[] = {
        {"the order's own key", "SO260001", "", "【订单号】SO260001 已存在,不能重复保存!"},
        {"a row written beside the order", "", "side",
         "保存时一并写入的数据与已有记录重复(表 SIDE_ROWS:CUST_NO=C001),本次未保存任何内容。"},
    };
    TF_dbchild* f = order_form();
    ASSERT_NE(f, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qint64 orders = erp_count(QStringLiteral("select count(*) from DEMO_ORDER_M"));
        enter_order(f, 0);
        f->dbc_m->edit();
        if (*c.doc_no)
            f->dbc_m->findField(QStringLiteral("DOC_NO"))->setAsString(QString::fromLatin1(c.doc_no));
        f->dbc_m->findField(QStringLiteral("REMARK"))->setAsString(QString::fromLatin1(c.remark));
        f->dbc_m->post();
        rec.calls.clear();
        EXPECT_FALSE(f->record_save(true));
        EXPECT_EQ(rec.texts(), QStringList{QString::fromUtf8(c.told)});
        EXPECT_EQ(erp_count(QStringLiteral("select count(*) from DEMO_ORDER_M")), orders);
        f->record_cancel();
        set_edit_state(f, es_browse);
    }
}

TEST_F(Save, EditModelOneRefusesRowsChangedByAnotherAttachment)
{
    struct Case {
        const char* name;
        const char* table_no;
        const char* field;
        const char* expected; // beginning of the message
    } cases[] = {
        {"master", "01", "REMARK", "订单表头的记录已被其他用户修改或删除"},
        {"detail", "02", "QTY", "该主记录已被其它用户更改!"},
    };
    cur_edit_model = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TF_dbchild* f = order_form();
        ASSERT_NE(f, nullptr);
        ASSERT_TRUE(go_to(f, QStringLiteral("SO260002")));
        Ttable_property_rec* t = table(f, c.table_no);
        f->set_cur_table(t);
        set_edit_state(f, es_modify);
        ASSERT_TRUE(f->record_edit());
        {
            auto other = testsupport::open_db(erp_path());
            other->execute(QStringLiteral("update DEMO_ORDER_M set FLAG=coalesce(FLAG,0)+5 where DOC_NO='SO260002'"));
        }
        t->dataset->edit();
        t->dataset->findField(QString::fromLatin1(c.field))->setAsString(QStringLiteral("7"));
        t->dataset->post();
        rec.calls.clear();
        EXPECT_FALSE(f->record_save(true));
        EXPECT_TRUE(last_error_text().startsWith(QString::fromUtf8(c.expected))) << last_error_text().toStdString();
        EXPECT_EQ(t->dataset->changeCount(), 1);
        set_edit_state(f, es_browse);
        made.removeAll(f);
        delete f;
    }
}

// Two users on one order, each in a form of his own, with the demo's own
// edit model as the login reads it: the second to save a line the first one
// changed meanwhile is refused, and the first one's line stays.
TEST_F(Save, SecondUserSavingALineChangedMeanwhileIsRefusedWithTheDemosEditModel)
{
    load_sys_perpty(QStringLiteral("5"));
    TF_dbchild* first = order_form();
    TF_dbchild* second = order_form();
    ASSERT_TRUE(first && second);
    auto change_line = [&](TF_dbchild* f, const char* qty) {
        ASSERT_TRUE(go_to(f, QStringLiteral("SO260002")));
        f->set_cur_table(table(f, "02"));
        set_edit_state(f, es_modify);
        ASSERT_TRUE(f->record_edit());
        detail(f)->edit();
        detail(f)->findField(QStringLiteral("QTY"))->setAsString(QString::fromLatin1(qty));
        detail(f)->post();
    };
    change_line(first, "5");
    change_line(second, "7");
    ASSERT_TRUE(first->record_save(true)) << rec.texts().join(u'|').toStdString();
    set_edit_state(first, es_browse);

    rec.calls.clear();
    EXPECT_FALSE(second->record_save(true));
    EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("该主记录已被其它用户更改!")});
    EXPECT_EQ(erp_count(QStringLiteral("select cast(QTY as integer) from DEMO_ORDER_D where DOC_NO='SO260002'")), 5);
    EXPECT_EQ(detail(second)->changeCount(), 1);
    set_edit_state(second, es_browse);
}

TEST_F(Save, EdgeCases)
{
    TF_dbchild* f = order_form();
    ASSERT_NE(f, nullptr);
    rv::ClientDataset* d = detail(f);
    ASSERT_TRUE(go_to(f, QStringLiteral("SO260002")));

    // Another transaction open: refused with the waiting message.
    f->set_cur_table(table(f, "02"));
    set_edit_state(f, es_modify);
    ASSERT_TRUE(f->record_edit());
    d->edit();
    d->findField(QStringLiteral("QTY"))->setAsString(QStringLiteral("3"));
    d->post();
    dm->morvi_sys.startTransaction();
    rec.calls.clear();
    EXPECT_FALSE(f->record_save(true));
    dm->morvi_sys.rollback();
    EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("请等待，系统正在事务处理之中...")});
    EXPECT_EQ(d->changeCount(), 1);

    // A detail-only save raises the master's flag and leaves it read-only.
    const qint64 flag = f->dbc_m->findField(QStringLiteral("FLAG"))->asLargeInt();
    ASSERT_TRUE(f->record_save(true));
    EXPECT_EQ(f->dbc_m->findField(QStringLiteral("FLAG"))->asLargeInt(), flag + 1);
    EXPECT_TRUE(f->dbc_m->readOnly());

    // Deleting the only line re-reads the lines.
    set_edit_state(f, es_delete);
    ASSERT_EQ(d->recordCount(), 1);
    ASSERT_TRUE(f->record_delete());
    ASSERT_TRUE(f->record_save(true)) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(erp_count(QStringLiteral("select count(*) from DEMO_ORDER_D where DOC_NO='SO260002'")), 0);
    EXPECT_EQ(d->recordCount(), 0);
    EXPECT_EQ(d->changeCount(), 0);

    // A local-only table posts and saves nothing.
    table(f, "02")->data->append(QStringLiteral("update=N"));
    set_edit_state(f, es_insert);
    ASSERT_TRUE(f->record_insert());
    d->findField(QStringLiteral("ITEM_NO"))->setAsString(QStringLiteral("P002"));
    EXPECT_TRUE(f->record_save(true));
    EXPECT_EQ(d->state(), rv::DatasetState::Browse);
    EXPECT_EQ(d->changeCount(), 1);
    EXPECT_EQ(erp_count(QStringLiteral("select count(*) from DEMO_ORDER_D where DOC_NO='SO260002'")), 0);
    f->record_cancel();
    table(f, "02")->data->removeAll(QStringLiteral("update=N"));

    // A required field left empty is refused before anything is written.
    set_edit_state(f, es_insert);
    ASSERT_TRUE(f->record_insert());
    TField_property_rec* item = f->get_field_property(QStringLiteral("02"), QStringLiteral("ITEM_NO"));
    item->can_null = false;
    rec.calls.clear();
    EXPECT_FALSE(f->record_save(false));
    EXPECT_TRUE(last_error.contains(QStringLiteral("【产品编号】"))) << last_error.toStdString();
    EXPECT_TRUE(rec.calls.isEmpty());
    f->record_cancel();
}

// Text typed into a control and not yet written (a toolbar button takes no
// focus) is written before the required fields are checked, and saved.
TEST_F(Save, TextStillInItsControlIsSaved)
{
    TF_dbchild* f = order_form();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(go_to(f, QStringLiteral("SO260002")));
    f->set_cur_table(table(f, "01"));
    set_edit_state(f, es_modify);
    ASSERT_TRUE(f->record_edit());
    TField_property_rec* remark = f->get_field_property(QStringLiteral("01"), QStringLiteral("REMARK"));
    ASSERT_NE(remark, nullptr);
    auto* box = qobject_cast<QLineEdit*>(remark->ctrl);
    ASSERT_NE(box, nullptr);
    remark->can_null = false;
    f->dbc_m->edit();
    f->dbc_m->findField(QStringLiteral("REMARK"))->setAsString(QString());
    ASSERT_FALSE(box->isReadOnly());
    box->selectAll();
    QTest::keyClicks(box, QStringLiteral("typed"));
    EXPECT_EQ(box->text(), QStringLiteral("typed"));
    EXPECT_TRUE(f->dbc_m->findField(QStringLiteral("REMARK"))->asString().isEmpty());
    rec.calls.clear();
    ASSERT_TRUE(f->record_save(true)) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(dm->morvi_erp.scalar(QStringLiteral("select REMARK from DEMO_ORDER_M where DOC_NO='SO260002'")).toString(),
              QStringLiteral("typed"));
}

TEST_F(Save, DocumentLifeLeavesItsLogRows)
{
    TF_dbchild* f = order_form();
    ASSERT_NE(f, nullptr);
    enter_order(f, 3);
    // The session clock moves on between the insert and the save, so the
    // saved row is not taken as stamped at the save's moment.
    session_clock = session_clock.addSecs(1);
    ASSERT_TRUE(f->record_save(true)) << rec.texts().join(u'|').toStdString();
    const QString number = f->dbc_m->findField(QStringLiteral("DOC_NO"))->asString().trimmed();
    set_edit_state(f, es_browse);
    f->data_refresh();
    ASSERT_TRUE(go_to(f, number));
    EXPECT_EQ(detail(f)->recordCount(), 3);
    // Lines were numbered 0001, 0002, 0003.
    EXPECT_EQ(erp_count(QStringLiteral("select max(REC_ID) from DEMO_ORDER_D where DOC_NO='%1'").arg(number)), 3);

    f->set_cur_table(table(f, "01"));
    set_edit_state(f, es_modify);
    ASSERT_TRUE(f->record_edit());
    f->dbc_m->edit();
    f->dbc_m->findField(QStringLiteral("REMARK"))->setAsString(QStringLiteral("改过"));
    f->dbc_m->post();
    ASSERT_TRUE(f->record_save(true)) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(f->dbc_m->findField(QStringLiteral("MODIFIER"))->asString().trimmed(), cur_user_nm);

    set_edit_state(f, es_delete);
    ASSERT_TRUE(f->record_delete());
    ASSERT_TRUE(f->record_save(true)) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(erp_count(QStringLiteral("select count(*) from DEMO_ORDER_M where DOC_NO='%1'").arg(number)), 0);
    // A gap-free bill type keeps the released number.
    EXPECT_EQ(erp_count(QStringLiteral("select count(*) from CMSNX where NX002='%1'").arg(number)), 1);

    for (const char* kind : {"add", "edit", "delete"})
        EXPECT_EQ(log_count(QStringLiteral("select count(*) from P_SYS_LOGM where OPR_TYPE='%1' and BILL_NO='%2'")
                                .arg(QString::fromLatin1(kind), number)),
                  1)
            << kind;
    EXPECT_GT(log_count(QStringLiteral("select count(*) from P_SYS_LOGD d join P_SYS_LOGM m on m.LOG_ID=d.LOG_ID "
                                       "where m.OPR_TYPE='edit' and d.FIELD_NAME='REMARK'")),
              0);

    // The released number is given to the next bill and leaves CMSNX.
    enter_order(f, 0);
    ASSERT_TRUE(f->record_save(true)) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(f->dbc_m->findField(QStringLiteral("DOC_NO"))->asString().trimmed(), number);
    EXPECT_EQ(erp_count(QStringLiteral("select count(*) from CMSNX")), 0);
}

} // namespace

namespace {

class SaveRefresh : public rctest::RecordTest {};

TEST_F(SaveRefresh, AutoRefreshReadsBackWhatTheDatabaseMadeOfTheRow)
{
    // The database completes a new order's remark; the form shows it after
    // the save, with nothing left pending.
    erp_exec(QStringLiteral("CREATE TRIGGER T_REMARK FOR DEMO_ORDER_M BEFORE INSERT AS BEGIN "
                            "NEW.REMARK = 'from the database'; END"));
    TF_dbchild* f = order_form();
    ASSERT_NE(f, nullptr);
    table(f, "01")->auto_refresh = true;
    enter_order(f, 0);
    ASSERT_TRUE(f->record_save(true)) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(f->dbc_m->findField(QStringLiteral("REMARK"))->asString(), QStringLiteral("from the database"));
    EXPECT_EQ(f->dbc_m->changeCount(), 0);
}

TEST_F(SaveRefresh, InheritedValuesComeFromTheRowTheInsertStartedOn)
{
    TF_dbchild* f = order_form();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(go_to(f, QStringLiteral("SO260002")));
    f->get_field_property(QStringLiteral("02"), QStringLiteral("ITEM_NO"))->inherit_value = true;
    f->set_cur_table(table(f, "02"));
    set_edit_state(f, es_insert);
    ASSERT_TRUE(f->record_insert());
    rv::ClientDataset* d = detail(f);
    EXPECT_EQ(d->findField(QStringLiteral("ITEM_NO"))->asString(), QStringLiteral("P002"));
    // The tax rate inherits too (0 on the row, its default 13 is not taken);
    // the quantity does not inherit and takes its default 0, not the row's 1.
    EXPECT_EQ(d->findField(QStringLiteral("TAX_RATE"))->asString(), QStringLiteral("0.00"));
    EXPECT_EQ(d->findField(QStringLiteral("QTY"))->asString(), QStringLiteral("0.00"));
    f->record_cancel();
}

TEST_F(SaveRefresh, CentralNumberingDefinitionsReplaceTheFieldsOwn)
{
    TDm_sys_data& s = dm->part<TDm_sys_data>();
    s.dbc_unique.close();
    s.dbc_unique.clearFieldDefs();
    s.dbc_unique.addFieldDef(QStringLiteral("un_no"), rv::FieldType::String, 20);
    s.dbc_unique.addFieldDef(QStringLiteral("un_data"), rv::FieldType::String, 200);
    s.dbc_unique.addFieldDef(QStringLiteral("un_type"), rv::FieldType::String, 10);
    s.dbc_unique.createDataSet();
    s.dbc_unique.appendRecord({QStringLiteral("SO"), QStringLiteral("get_invoice_no:bill_type,"), QStringLiteral("sql")});
    TF_dbchild* f = order_form();
    ASSERT_NE(f, nullptr);
    TField_property_rec* no = f->get_field_property(QStringLiteral("01"), QStringLiteral("DOC_NO"));
    TField_property_rec* remark = f->get_field_property(QStringLiteral("01"), QStringLiteral("REMARK"));
    no->options = std::make_unique<QStringList>(QStringList{QStringLiteral("unique_no=so")});
    remark->options = std::make_unique<QStringList>(QStringList{QStringLiteral("unique_no=missing")});
    rec.calls.clear();
    f->load_unique_defs();
    EXPECT_EQ(no->option(QStringLiteral("unique_data")), QStringLiteral("get_invoice_no:bill_type,"));
    EXPECT_EQ(no->option(QStringLiteral("unique_type")), QStringLiteral("sql"));
    EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("序列不存在，请检查是否已同步:missing")});
    // The definition numbers the order at save.
    enter_order(f, 0);
    ASSERT_TRUE(f->record_save(true)) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(f->dbc_m->findField(QStringLiteral("DOC_NO"))->asString().trimmed(),
              rctest::period_prefix(QStringLiteral("SO01")) + QStringLiteral("001"));
}

} // namespace

namespace {

class SaveWarnings : public rctest::RecordTest {};

TEST_F(SaveWarnings, WarningQueriesShowTheirTextAndTheSaveGoesOn)
{
    TF_dbchild* f = order_form();
    ASSERT_NE(f, nullptr);
    if (!f->select_list)
        f->select_list = std::make_unique<Tselect_list>();
    auto warn = std::make_unique<Tselect_rec>();
    warn->sel_no = QStringLiteral("cust_no");
    warn->sel_kind = 3;
    warn->sel_sql = QStringLiteral("SELECT CUST_NM, CREDIT_LIMIT FROM DEMO_CUSTOMER WHERE CUST_NO=:CUST_NO");
    warn->format_str = QStringLiteral("客户@cust_nm的信用额度为@CREDIT_LIMIT");
    f->select_list->push_back(std::move(warn));
    auto broken = std::make_unique<Tselect_rec>();
    broken->sel_no = QStringLiteral("remark");
    broken->sel_kind = 3;
    broken->sel_sql = QStringLiteral("SELECT NO_SUCH_COLUMN FROM DEMO_CUSTOMER");
    f->select_list->push_back(std::move(broken));
    enter_order(f, 0);
    rec.calls.clear();
    ASSERT_TRUE(f->record_save(true));
    ASSERT_EQ(rec.calls.size(), 2);
    EXPECT_EQ(rec.calls[0].kind, rv::msg::Kind::Warning);
    EXPECT_EQ(rec.calls[0].text, QStringLiteral("客户华南贸易有限公司的信用额度为50000.00"));
    EXPECT_EQ(rec.calls[1].kind, rv::msg::Kind::Error); // the broken query's error, the save went on
    EXPECT_EQ(f->dbc_m->changeCount(), 0);
}

} // namespace
