// The internal mail against a real mail database and real store files:
// receiving, the preview, attachments, the mail-mode commands, archives and
// damaged store files.

#include "test_main_window_fixture.h"

#include "shell/navigate.h"
#include "shell/navigate_mail.h"
#include "shell/nav_files.h"

#include "tools/mailpost/mail_poster.h"

#include "support/clicks.h"
#include "support/limbo_states.h"
#include "support/long_steps.h"

#include "core/db_helpers.h"
#include "platform/db/limbo.h"
#include "platform/sys/text_codec.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBox>
#include <QAbstractButton>
#include <QTreeWidget>

namespace shelltest {
namespace {

// The program folder with its mail database, made once per process.
struct MailFolder {
    // Runs once and fills what every test in the process shares. The db and dll folders come first
    // because the schema database is created inside db. The two users stay for the whole process:
    // SetUp clears the mail tables but not P_USERS, so tests can count on u1 being 张三 and u2 being
    // 李四.
    MailFolder()
    {
        // An ASSERT would need to return from the function, which a constructor does not allow, so
        // a bad folder is recorded as a failure and construction goes on.
        EXPECT_TRUE(dir.isValid());
        QDir(dir.path()).mkpath(QStringLiteral("db"));
        QDir(dir.path()).mkpath(QStringLiteral("dll"));
        db = testsupport::create_schema_db(dir.filePath(QStringLiteral("db/rv_mail.fdb")), {QStringLiteral("mail.sql")});
        auto c = testsupport::open_db(db);
        c->execute(QStringLiteral("INSERT INTO P_USERS (USER_NO, USER_NM, EMAIL_USER) VALUES ('u1', '张三', 'Y')"));
        c->execute(QStringLiteral("INSERT INTO P_USERS (USER_NO, USER_NM, EMAIL_USER) VALUES ('u2', '李四', 'Y')"));
    }
    // QTemporaryDir removes the folder when this object goes. Until then files left by one test
    // are still there for the next, which is why SetUp cleans up before a test and not after it.
    QTemporaryDir dir;
    QString db;
};

// Fixture for mail tests acting as user u1. A test posts mails into the server database with
// post(), lets the panel in nav open the archives and receive them, and then compares three
// places: the list, the raw store files under email/ and the marks left on the server.
class MailTest : public MainWindowTest {
protected:
    // Order matters here: the base fixture first, then paths and files, then the settings row,
    // then the empty mail tables, and the panel last, so that it starts with everything in place.
    void SetUp() override
    {
        MainWindowTest::SetUp();
        folder = &testsupport::per_process<MailFolder>();
        // Ends in a slash because the paths below, and those the tests build, are appended to it
        // directly.
        exe_path = folder->dir.path() + u'/';
        // WriteOnly creates a missing file and empties an existing one, so a test that removed one
        // of them does not disturb the next. Empty files are enough, as the tests need them to
        // exist and not to hold anything.
        for (const char* f : {"dll/email", "dll/email_ret"}) {
            QFile file(folder->dir.filePath(QString::fromLatin1(f)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        // Without the old store, record numbers start at 0 again. The unpacked bodies and pictures
        // go too, so a preview test cannot pass on files left by an earlier one.
        QDir(folder->dir.filePath(QStringLiteral("email"))).removeRecursively();
        QDir(folder->dir.filePath(QStringLiteral("dll/email.res"))).removeRecursively();
        email_dll_path = exe_path + QStringLiteral("dll/email");
        email_ret_dll_path = exe_path + QStringLiteral("dll/email_ret");
        email_res_url = QStringLiteral("res://") + email_dll_path + QStringLiteral("/html/email");
        email_path = exe_path + QStringLiteral("email/");
        // The row is replaced rather than inserted once, since a test may point EMAIL_SERVER_DB
        // elsewhere. The path is relative to the program folder and names the same file as
        // folder->db.
        sys_exec(QStringLiteral("DELETE FROM P_SYS_PERPTY WHERE SYS_ID=1"));
        sys_exec(QStringLiteral("INSERT INTO P_SYS_PERPTY (SYS_ID, SYS_NM, OPEN_EMAIL_SERVER, EMAIL_SERVER_IP, "
                                "EMAIL_SERVER_DB) VALUES (1, 'S', 'Y', '', 'db/rv_mail.fdb')"));
        // A connection left by the previous test is dropped, so the first mail_exec below attaches
        // afresh to folder->db.
        if (dm->morvi_email.connected())
            dm->morvi_email.close();
        mail_exec(QStringLiteral("DELETE FROM EMAIL"));
        mail_exec(QStringLiteral("DELETE FROM EMAIL_USERS"));
        mail_exec(QStringLiteral("DELETE FROM EMAIL_ATT"));
        mail_exec(QStringLiteral("DELETE FROM USER_SET"));
        nav = new TF_navigate;
        nav->resize(900, 700);
    }
    void TearDown() override
    {
        // A global that several tests switch on; it must not leak into tests that expect no mail
        // page.
        email_server_on = false;
        delete nav;
        MainWindowTest::TearDown();
    }

    // Statements on the mail database, through the program's connection once
    // it is open (the embedded engine lets one process attach at a time, and
    // this process is that one).
    int mail_exec(const QString& sql, const rv::db::Params& p = {})
    {
        // Connecting on demand lets a test post mails both before the archives are opened and
        // afterwards, when the program itself holds the connection.
        if (!dm->morvi_email.connected())
            testsupport::connect(dm->morvi_email, folder->db);
        return dm->morvi_email.execute(sql, p);
    }
    // Unlike mail_exec this does not connect, so it needs a connection that is already open. SetUp
    // leaves one behind, and so does a successful open_archives().
    QVariant mail_scalar(const QString& sql) { return dm->morvi_email.scalar(sql); }

    // Puts a mail from u2 on the server and returns its EMAIL_ID. Without a date it is sent at
    // 2026-01-02 03:04:05, so mails posted without one share the same time and their order in the
    // list must not be relied on.
    int post(const QString& title, const QStringList& to, const QStringList& cc = {},
             QList<MailAttachment> attachments = {}, const QDateTime& sent = {})
    {
        MailPost m;
        m.from = QStringLiteral("u2");
        m.to = to;
        m.copy_to = cc;
        m.title = title;
        // The title is repeated in the body so that a preview can be matched to its mail. The
        // picture link is there even when the mail has no such attachment.
        m.body = QStringLiteral("<p>%1</p><img src=\"/jpg/pic.png\">").arg(title).toUtf8();
        m.sent = sent.isValid() ? sent : QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5));
        m.attachments = attachments;
        if (!dm->morvi_email.connected())
            testsupport::connect(dm->morvi_email, folder->db);
        return post_mail(dm->morvi_email, m);
    }

    // Lets the panel open the mail database by itself, as the program does. The test's own
    // connection has to go first, because open_mail_archives() would otherwise find the database
    // already attached.
    bool open_archives()
    {
        if (dm->morvi_email.connected())
            dm->morvi_email.close();
        return nav->open_mail_archives();
    }

    // Reads a whole store file. A missing file gives an empty array, so a size of 0 means either
    // no file or nothing in it.
    QByteArray file(const QString& name) const
    {
        QFile f(folder->dir.filePath(QStringLiteral("email/") + name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Records in emaili have a fixed size, so record n starts at n * email_index_size; record 2 is
    // the third mail stored. With n past the end there are no bytes to decode, and the expectation
    // fails instead of the test crashing.
    Temail_index_rec record(int n) const
    {
        Temail_index_rec r;
        EXPECT_TRUE(decode_index_record(file(QStringLiteral("emaili")).mid(n * email_index_size, email_index_size), r));
        return r;
    }
    rv::ClientDataset& list() { return nav->dbc_email; }
    // Lists what passes the current folder filter, in list order. The walk moves the dataset's
    // cursor to the end, so a test calls first() before a command that is meant for the top mail.
    QStringList titles()
    {
        QStringList out;
        for (list().first(); !list().eof(); list().next())
            out << list().fieldByName(QStringLiteral("email_title"))->asString();
        return out;
    }
    // Chooses a folder of the receive archive by its exact text. Changing the current item is what
    // makes the panel filter the list; a text that matches no child leaves the choice as it was.
    void select(const QString& type_node)
    {
        for (int i = 0; i < nav->receive_archive->root_node->childCount(); ++i)
            if (nav->receive_archive->root_node->child(i)->text(0) == type_node)
                nav->tree_email->setCurrentItem(nav->receive_archive->root_node->child(i));
    }
    // One plain file whose name lacks its extension and one picture whose name already has it, so
    // both ways of naming and both kinds of attachment are covered. The escape \x89 ends there
    // because P is not a hex digit.
    static QList<MailAttachment> two_attachments()
    {
        return {{QStringLiteral("报价单"), QStringLiteral(".xls"), false, QByteArray("sheet-bytes")},
                {QStringLiteral("pic.png"), QStringLiteral(".png"), true, QByteArray("\x89PNG-picture")}};
    }

    // Borrowed from the per-process object, never deleted here.
    MailFolder* folder = nullptr;
    // Owned by the test: made in SetUp, deleted in TearDown. A test may delete it and make a new
    // one to play a program restart, since the new panel knows only what the files and the
    // database hold.
    TF_navigate* nav = nullptr;
};

// Follows mails from the server into the three store files and back to the marks on the server.
// The posted set covers a user listed twice, a mail for two users, one for somebody else and one
// that was withdrawn.
TEST_F(MailTest, ReceivingStoresEachMailOncePerUser)
{
    // u1 is recipient and copy recipient of the first mail.
    const int first = post(QStringLiteral("第一封"), {QStringLiteral("u1")}, {QStringLiteral("u1"), QStringLiteral("u2")},
                           two_attachments(), QDateTime(QDate(2026, 1, 1), QTime(8, 0)));
    const int second = post(QStringLiteral("第二封"), {QStringLiteral("u2"), QStringLiteral("u1")}, {}, {},
                            QDateTime(QDate(2026, 1, 3), QTime(9, 30)));
    post(QStringLiteral("不是给我的"), {QStringLiteral("u2")});
    const int withdrawn = post(QStringLiteral("已撤回"), {QStringLiteral("u1")});
    // Switched off after posting, so the row for u1 still exists and is still unreceived.
    // Receiving has to leave it out because of the mail's own state.
    mail_exec(QStringLiteral("UPDATE EMAIL SET ENABLE='N' WHERE EMAIL_ID=%1").arg(withdrawn));
    ASSERT_TRUE(open_archives());
    EXPECT_TRUE(nav->store_ready);

    // Raised beforehand, so that the check below shows receiving lowers it and not merely that it
    // was never up.
    main->set_mail_alert(true);
    // Collects message boxes while it lives, which lets a test prove that none appeared or feed
    // answers to those that do.
    rv::msg::Recorder rec;
    EXPECT_TRUE(nav->receive_mail(QStringLiteral("2")));
    EXPECT_TRUE(rec.calls.isEmpty()) << rec.texts().join(u'\n').toStdString();
    EXPECT_FALSE(main->sttb_m->mail_alert);
    EXPECT_TRUE(nav->time_email.isActive());

    // Oldest first in the file, newest first in the list; read mark 'N'.
    ASSERT_EQ(file(QStringLiteral("emaili")).size(), 2 * email_index_size);
    const Temail_index_rec a = record(0), b = record(1);
    EXPECT_EQ(a.email_id, first);
    EXPECT_EQ(b.email_id, second);
    EXPECT_EQ(a.email_type, QStringLiteral("2"));
    EXPECT_EQ(a.read, 'N');
    EXPECT_EQ(a.user_no, QStringLiteral("u1"));
    EXPECT_EQ(a.send_nm, QStringLiteral("李四"));
    // The date is the time the mail was sent, not the time it was received.
    EXPECT_EQ(a.create_date, QDateTime(QDate(2026, 1, 1), QTime(8, 0)));
    EXPECT_EQ(a.att_num, 2);
    // The first block in an empty emaila starts at 0, so address 0 is a valid place. The size, not
    // the address, tells a mail without attachments, as the next record shows.
    EXPECT_EQ(a.att_addr, 0u);
    EXPECT_EQ(b.att_size, 0u) << "no attachment rows";
    EXPECT_EQ(b.att_addr, 0u);
    EXPECT_EQ(titles(), (QStringList{"第二封", "第一封"}));
    // titles() left the cursor on the last row, the older mail. Its file_id is 0, the number of
    // its record in emaili, and not its row in the list.
    EXPECT_EQ(list().fieldByName(QStringLiteral("file_id"))->asInteger(), 0);

    // The data file: recipients, copy recipients, body, in that order.
    const QByteArray data = file(QStringLiteral("emaild"));
    // Names are stored as GB18030 text, several of them joined with a semicolon, while the body
    // keeps the bytes it was posted with.
    EXPECT_EQ(rv::from_gb18030(data.mid(a.user_rec_addr, a.user_rec_size)), QStringLiteral("张三"));
    EXPECT_EQ(rv::from_gb18030(data.mid(a.user_to_addr, a.user_to_size)), QStringLiteral("张三;李四"));
    EXPECT_EQ(data.mid(a.data_addr, a.data_size), QStringLiteral("<p>第一封</p><img src=\"/jpg/pic.png\">").toUtf8());
    EXPECT_EQ(b.user_to_size, 0u);
    // The attachment block: the file's name got its extension.
    QFile att(folder->dir.filePath(QStringLiteral("email/emaila")));
    ASSERT_TRUE(att.open(QIODevice::ReadOnly));
    Tattachment_block block;
    // The mail's id is passed along because a block belongs to one mail; with a wrong address the
    // reader can tell that it found another mail's block.
    ASSERT_TRUE(read_attachment_block(att, a.att_addr, a.att_size, first, block));
    ASSERT_EQ(block.entries.size(), 2);
    // 报价单 was posted without .xls and gets it added; pic.png already ends in its extension and
    // does not get it twice.
    EXPECT_EQ(block.entries[0].name, QStringLiteral("报价单.xls"));
    EXPECT_EQ(block.entries[1].name, QStringLiteral("pic.png"));
    EXPECT_EQ(block.entries[1].type, '2');

    // Every row of the user is marked; the others stay.
    EXPECT_EQ(mail_scalar(QStringLiteral("SELECT COUNT(*) FROM EMAIL_USERS WHERE USER_NO='u1' AND IS_REC='Y'")).toInt(), 3);
    EXPECT_EQ(mail_scalar(QStringLiteral("SELECT COUNT(*) FROM EMAIL_USERS WHERE USER_NO='u2' AND IS_REC='Y'")).toInt(), 0);

    // Nothing new: nothing changes.
    EXPECT_FALSE(nav->receive_mail(QStringLiteral("2")));
    EXPECT_EQ(file(QStringLiteral("emaili")).size(), 2 * email_index_size);

    // A mail the server lists again although the archive holds it is only marked.
    mail_exec(QStringLiteral("UPDATE EMAIL_USERS SET IS_REC='N' WHERE EMAIL_ID=%1").arg(second));
    EXPECT_FALSE(nav->receive_mail(QStringLiteral("2")));
    EXPECT_EQ(file(QStringLiteral("emaili")).size(), 2 * email_index_size);
    EXPECT_EQ(mail_scalar(QStringLiteral("SELECT IS_REC FROM EMAIL_USERS WHERE USER_NO='u1' AND EMAIL_ID=%1").arg(second))
                  .toString(),
              QStringLiteral("Y"));
}

// Receiving runs in a step the user sees, its bar counting the mails, and
// can be stopped: a mail is stored and marked received whole, and what the
// stop left stays on the server for the next time.
TEST_F(MailTest, AStoppedReceiveLeavesTheRestForTheNextTime)
{
    post(QStringLiteral("第一封"), {QStringLiteral("u1")});
    post(QStringLiteral("第二封"), {QStringLiteral("u1")});
    post(QStringLiteral("第三封"), {QStringLiteral("u1")});
    ASSERT_TRUE(open_archives());
    testsupport::SeenSteps view;
    // Steps report to view for as long as this object lives. It is declared after view and so is
    // destroyed before it.
    const testsupport::StepsShownIn shown_in(&view);

    // The stop is already requested when the step first shows itself, so the run ends with 0 of 3
    // mails done: no record in the file and no mark on the server. Those two must agree, or a mail
    // would be lost or come twice.
    view.stop = true;
    main->set_mail_alert(true);
    rv::msg::Recorder rec;
    EXPECT_FALSE(nav->receive_mail(QStringLiteral("2")));
    EXPECT_EQ(view.shows, 1);
    EXPECT_EQ(view.done, 0);
    EXPECT_EQ(view.total, 3);
    EXPECT_TRUE(rec.calls.isEmpty()) << rec.texts().join(u'\n').toStdString();
    // The alert goes off even though three mails are still waiting on the server.
    EXPECT_FALSE(main->sttb_m->mail_alert);
    EXPECT_EQ(file(QStringLiteral("emaili")).size(), 0);
    EXPECT_EQ(mail_scalar(QStringLiteral("SELECT COUNT(*) FROM EMAIL_USERS WHERE USER_NO='u1' AND IS_REC='Y'")).toInt(), 0);

    view.stop = false;
    // Reset so that the count below belongs to the second run alone.
    view.shows = 0;
    EXPECT_TRUE(nav->receive_mail(QStringLiteral("2")));
    EXPECT_GT(view.shows, 0);
    EXPECT_EQ(file(QStringLiteral("emaili")).size(), 3 * email_index_size);
    // The three mails share the default sending time, so both lists are sorted and the check is on
    // the set of titles, not on their order.
    QStringList received = titles();
    received.sort();
    QStringList posted{"第一封", "第二封", "第三封"};
    posted.sort();
    EXPECT_EQ(received, posted);
    EXPECT_EQ(mail_scalar(QStringLiteral("SELECT COUNT(*) FROM EMAIL_USERS WHERE USER_NO='u1' AND IS_REC='Y'")).toInt(), 3);
}

// Walks the alert through its states: off with an empty server, on once a mail for u1 waits there,
// off again when it has been received.
TEST_F(MailTest, NewMailCheckAlertsTheMainWindow)
{
    ASSERT_TRUE(open_archives());
    nav->check_new_mail();
    EXPECT_FALSE(main->sttb_m->mail_alert);
    post(QStringLiteral("新邮件"), {QStringLiteral("u1")});
    nav->check_new_mail();
    EXPECT_TRUE(main->sttb_m->mail_alert);
    nav->receive_mail(QStringLiteral("2"));
    EXPECT_FALSE(main->sttb_m->mail_alert);
}

// A save on the mail database cut off between its prepare and its commit
// leaves its rows in limbo, unreadable: opening the mail database ends it as
// the other databases' limbo is ended.
TEST_F(MailTest, OpeningTheMailDatabaseEndsWhatItHasInLimbo)
{
    // The database outlives the test, so the helper table may already be there from an earlier run
    // in this process; RDB$RELATIONS is Firebird's own list of tables.
    if (mail_scalar(QStringLiteral("select count(*) from RDB$RELATIONS where RDB$RELATION_NAME = 'RV_LIMBO_ROW'"))
            .toLongLong() == 0)
        mail_exec(limbostates::table_ddl());
    // Released before limbostates::make is handed the same database file.
    dm->morvi_email.close();
    const limbostates::Case& all_prepared = limbostates::cases().front();
    // The helper takes three databases, and the mail database is given for all three. That is why
    // three rows are expected further down. An empty string means the state could be set up.
    ASSERT_EQ(limbostates::make({folder->db, folder->db, folder->db}, testsupport::db_user, testsupport::db_pwd,
                                all_prepared, QStringLiteral("mail")),
              QString());

    ASSERT_TRUE(open_archives());
    ASSERT_TRUE(dm->morvi_email.connected());
    EXPECT_TRUE(rv::db::limbo_transactions(dm->morvi_email).isEmpty());
    // Every part had been prepared in this case, so ending the limbo means committing: the 3 rows
    // must be readable, not rolled away.
    EXPECT_EQ(mail_scalar(limbostates::count_sql(QStringLiteral("mail"))).toLongLong(), 3);
    // The table stays in the shared database, and rows left in it would add to the count of a
    // later run.
    mail_exec(QStringLiteral("delete from RV_LIMBO_ROW"));
}

// Shows two mails one after the other. The first has a file and a picture, the second a picture
// alone, so the second also proves that nothing of the first is left on the panel.
TEST_F(MailTest, PreviewShowsBodyPicturesAndFileAttachments)
{
    const int id = post(QStringLiteral("带附件"), {QStringLiteral("u1")}, {QStringLiteral("u2")}, two_attachments());
    post(QStringLiteral("只有图片"), {QStringLiteral("u1")}, {}, {two_attachments()[1]},
         QDateTime(QDate(2026, 2, 1), QTime(0, 0)));
    ASSERT_TRUE(open_archives());
    ASSERT_TRUE(nav->receive_mail(QStringLiteral("2")));
    ASSERT_EQ(titles(), (QStringList{"只有图片", "带附件"}));

    // Row 1 is the older mail, as the list runs from newest to oldest.
    nav->grid_cell_click(1);
    EXPECT_EQ(nav->shown_mail.email_id, id);
    EXPECT_EQ(nav->edt_email->current_url, email_res_url);
    EXPECT_EQ(nav->edt_rec_user->text(), QStringLiteral("张三"));
    EXPECT_EQ(nav->edt_to_user->text(), QStringLiteral("李四"));
    EXPECT_TRUE(nav->edt_email->toHtml().contains(QStringLiteral("带附件")));
    // The preview reads its body from a file unpacked under the mail library's resource folder,
    // which SetUp removed; finding it here means that this click wrote it.
    QFile body(resource_path(email_dll_path, QStringLiteral("html"), QStringLiteral("email")));
    ASSERT_TRUE(body.open(QIODevice::ReadOnly));
    EXPECT_EQ(body.readAll(), QStringLiteral("<p>带附件</p><img src=\"/jpg/pic.png\">").toUtf8());
    QFile picture(resource_path(email_dll_path, QStringLiteral("jpg"), QStringLiteral("pic.png")));
    ASSERT_TRUE(picture.open(QIODevice::ReadOnly));
    EXPECT_EQ(picture.readAll(), QByteArray("\x89PNG-picture"));
    // Only the mail's pictures are offered to the preview.
    EXPECT_EQ(nav->edt_email->loadResource(QTextDocument::ImageResource, QUrl(QStringLiteral("/jpg/pic.png"))).toByteArray(),
              QByteArray("\x89PNG-picture"));
    // Another host, a local file, a path that climbs out of the picture folder and a name the mail
    // does not have: for each of them the preview gets no bytes.
    for (const char* other : {"http://example.com/pic.png", "file:///etc/passwd", "/jpg/../../email", "/jpg/other.png"})
        EXPECT_TRUE(nav->edt_email->loadResource(QTextDocument::ImageResource, QUrl(QString::fromLatin1(other)))
                        .toByteArray()
                        .isEmpty())
            << other;
    // The file attachment is a label; the picture is not.
    EXPECT_TRUE(!nav->pnl_att->isHidden());
    EXPECT_EQ(nav->lb_att->text(), QStringLiteral("报价单.xls"));
    // The hint carries a number and the name. The attachment at index 0 of attachment_list has
    // number 1.
    EXPECT_EQ(nav->lb_att->property("hint").toString(), QStringLiteral("1_报价单.xls"));
    // The list holds both attachments, the picture included, although just one has a label. The
    // picture's key is the same text as the img source in the body.
    ASSERT_EQ(nav->attachment_list.size(), 2u);
    EXPECT_EQ(nav->attachment_list[1]->att_key, QStringLiteral("/jpg/pic.png"));
    EXPECT_EQ(nav->attachment_list[0]->att_ext, QStringLiteral(".xls"));
    // Shown means read, in the file and in the list.
    EXPECT_EQ(record(0).read, 'Y');
    EXPECT_EQ(list().fieldByName(QStringLiteral("read"))->asString(), QStringLiteral("Y"));
    // Bold marks an unread mail, so row 0 is still bold and the row just shown is not.
    EXPECT_EQ(nav->grid_model->data(nav->grid_model->index(0, 1), Qt::FontRole).value<QFont>().bold(), true);
    EXPECT_EQ(nav->grid_model->data(nav->grid_model->index(1, 1), Qt::FontRole).value<QFont>().bold(), false);

    // The mail on show is not loaded again.
    const int navigations = nav->edt_email->navigations;
    nav->grid_cell_click(1);
    EXPECT_EQ(nav->edt_email->navigations, navigations);

    // Only pictures: no attachment panel.
    nav->grid_cell_click(0);
    EXPECT_FALSE(!nav->pnl_att->isHidden());
    EXPECT_TRUE(nav->lb_att->text().isEmpty());
}

TEST_F(MailTest, SaveAsWritesTheChosenAttachments)
{
    // The three names stand for the three cases of naming: extension missing, extension present,
    // and a name with folder parts in front.
    post(QStringLiteral("文件"), {QStringLiteral("u1")}, {},
         {{QStringLiteral("a"), QStringLiteral(".txt"), false, "AAA"},
          {QStringLiteral("b.csv"), QStringLiteral(".csv"), false, "BBB"},
          {QStringLiteral("../../evil"), QStringLiteral(".sh"), false, "CCC"}});
    ASSERT_TRUE(open_archives());
    ASSERT_TRUE(nav->receive_mail(QStringLiteral("2")));
    nav->grid_cell_click(0);
    const QList<QLabel*> labels = nav->pnl_att->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(labels.size(), 3);
    QTemporaryDir out;
    QString proposed;
    // Stands in for the file dialog. It notes the name the panel proposes and always answers with
    // the same path without an extension, so that an extension on the saved file must have been
    // added by the panel.
    nav->save_file_dialog = [&](const QString& name) {
        proposed = name;
        return out.filePath(QStringLiteral("chosen"));
    };
    nav->ctrl_held = [] { return false; };

    // One attachment: the chosen name, with the extension added.
    nav->lb_attClick(labels[0]);
    nav->p_save_attClick();
    EXPECT_EQ(proposed, QStringLiteral("a.txt"));
    QFile one(out.filePath(QStringLiteral("chosen.txt")));
    ASSERT_TRUE(one.open(QIODevice::ReadOnly));
    EXPECT_EQ(one.readAll(), QByteArray("AAA"));

    // Several (Ctrl held): each under its own name in the chosen folder; a
    // stored folder part is dropped.
    nav->ctrl_held = [] { return true; };
    // With Ctrl held the clicks add to the selection. The first label is still selected from
    // before, which makes three files.
    nav->lb_attClick(labels[1]);
    nav->lb_attClick(labels[2]);
    {
        rv::msg::Recorder rec;
        // No question is expected: the folder holds just chosen.txt, which none of the three names
        // match.
        nav->p_save_attClick();
        EXPECT_TRUE(rec.calls.isEmpty());
    }
    for (const auto& [name, bytes] : {std::pair{"a.txt", "AAA"}, {"b.csv", "BBB"}, {"evil.sh", "CCC"}}) {
        QFile f(out.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name;
        EXPECT_EQ(f.readAll(), QByteArray(bytes));
    }
    // Existing files are overwritten only when the user agrees.
    QFile(out.filePath(QStringLiteral("b.csv"))).open(QIODevice::WriteOnly);
    {
        rv::msg::Recorder rec;
        // The answers are used in the order of the labels: a.txt no, b.csv yes, evil.sh no. The
        // question about b.csv is therefore the one at index 1.
        rec.answers = {rv::msg::Result::No, rv::msg::Result::Yes, rv::msg::Result::No};
        nav->p_save_attClick();
        EXPECT_EQ(rec.calls.size(), 3);
        EXPECT_EQ(rec.texts().value(1), QStringLiteral("该文件已存在，是否覆盖:") + out.filePath(QStringLiteral("b.csv")) + u'?');
    }
    QFile again(out.filePath(QStringLiteral("b.csv")));
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), QByteArray("BBB"));
    EXPECT_FALSE(QFileInfo::exists(folder->dir.filePath(QStringLiteral("evil.sh"))));
}

// Moving a mail rewrites the type in its index record and nothing moves in the file. The types met
// here are 2 for the inbox, 4 for 收藏箱, 5 for 垃圾箱 and 6 for deleted for good.
TEST_F(MailTest, DeleteAndCollectChangeTheMailType)
{
    post(QStringLiteral("甲"), {QStringLiteral("u1")}, {}, {}, QDateTime(QDate(2026, 1, 1), QTime(1, 0)));
    post(QStringLiteral("乙"), {QStringLiteral("u1")}, {}, {}, QDateTime(QDate(2026, 1, 2), QTime(1, 0)));
    ASSERT_TRUE(open_archives());
    ASSERT_TRUE(nav->receive_mail(QStringLiteral("2")));
    ASSERT_EQ(titles(), (QStringList{"乙", "甲"}));
    // Puts the cursor on 乙, the newest mail, which is record 1; 甲 is record 0.
    list().first();
    nav->collect_mail();
    EXPECT_EQ(record(1).email_type, QStringLiteral("4"));
    EXPECT_EQ(titles(), QStringList{"甲"}) << "collected mails leave the inbox";
    select(QStringLiteral("收藏箱"));
    EXPECT_EQ(titles(), QStringList{"乙"});

    // Replaces the keyboard query, so the outcome does not depend on keys really held while the
    // test runs.
    nav->shift_held = [] { return false; };
    list().first();
    nav->delete_mail();
    EXPECT_EQ(record(1).email_type, QStringLiteral("5"));
    select(QStringLiteral("垃圾箱"));
    ASSERT_EQ(titles(), QStringList{"乙"});
    {
        rv::msg::Recorder rec;
        // In the trash a delete is final and asks first. After a No the record must still have
        // type 5.
        rec.answers = {rv::msg::Result::No};
        nav->delete_mail();
        EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("是否撤底删除该邮件?")});
        EXPECT_EQ(record(1).email_type, QStringLiteral("5"));
    }
    {
        rv::msg::Recorder rec;
        rec.answers = {rv::msg::Result::Yes};
        nav->delete_mail();
        // Type 6 belongs to no folder, so the mail is gone from the lists while its record stays
        // in the file.
        EXPECT_EQ(record(1).email_type, QStringLiteral("6"));
        EXPECT_TRUE(titles().isEmpty());
    }
    // Shift deletes for good from the inbox too.
    select(QStringLiteral("收件箱"));
    nav->shift_held = [] { return true; };
    {
        rv::msg::Recorder rec;
        rec.answers = {rv::msg::Result::Yes};
        list().first();
        nav->delete_mail();
        // Goes from type 2 straight to 6 without passing through the trash.
        EXPECT_EQ(record(0).email_type, QStringLiteral("6"));
    }
    // Deleted records keep their place; a new mail gets the next number.
    post(QStringLiteral("丙"), {QStringLiteral("u1")});
    ASSERT_TRUE(nav->receive_mail(QStringLiteral("2")));
    EXPECT_EQ(record(2).email_title, QStringLiteral("丙"));
    EXPECT_EQ(titles(), QStringList{"丙"});
    EXPECT_EQ(list().fieldByName(QStringLiteral("file_id"))->asInteger(), 2);

    // A fresh load lists neither deleted mails nor other users' records.
    Temail_index_rec other = record(2);
    other.user_no = QStringLiteral("U2");
    other.email_title = QStringLiteral("别人的");
    QFile index(folder->dir.filePath(QStringLiteral("email/emaili")));
    ASSERT_TRUE(index.open(QIODevice::Append));
    index.write(encode_index_record(other));
    index.close();
    // The list in memory would not notice the appended record; a new panel has to read the file
    // from the start.
    delete nav;
    nav = new TF_navigate;
    ASSERT_TRUE(open_archives());
    EXPECT_EQ(titles(), QStringList{"丙"});
    {
        // Replies are not written here.
        rv::msg::Recorder rec;
        nav->reply_mail();
        EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("请选择要回复的邮件!")});
    }
}

// The mail page's button opens the mail whenever it is clicked: also when
// its page is already the current one, as it is for a user whose bar has no
// other page, and after 主画面 showed the map in its place.
TEST_F(MailTest, TheMailPageButtonAlwaysOpensTheMail)
{
    post(QStringLiteral("甲"), {QStringLiteral("u1")});
    // The program must open the database itself when the mail page is clicked, so the test's
    // connection is closed.
    if (dm->morvi_email.connected())
        dm->morvi_email.close();
    // Set before the panel is shown, for the page 邮件管理 to be in its bar.
    email_server_on = true;
    // Lets the main window's toolbar reach this panel. The pointer is taken back at the end,
    // before TearDown deletes the panel.
    main->F_navigate = nav;
    nav->show();
    QCoreApplication::processEvents();
    ASSERT_EQ(nav->ol_list->count(), 1);
    ASSERT_EQ(nav->ol_list->itemText(0), QStringLiteral("邮件管理"));
    QAbstractButton* mail_page = nullptr;
    // QToolBox makes its page buttons itself and offers no access to them, so the button is found
    // by its text.
    for (QAbstractButton* b : nav->ol_list->findChildren<QAbstractButton*>())
        if (b->text() == QStringLiteral("邮件管理"))
            mail_page = b;
    ASSERT_NE(mail_page, nullptr);
    // The program list on view: the mail comes to the front all the same.
    QTabBar* tabs = nav->PageControl1->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(nav->PageControl1->indexOf(nav->TabSheet2)).center());
    ASSERT_EQ(nav->PageControl1->currentWidget(), nav->TabSheet2);
    // The first round starts from the program list's tab, the second from the map that 主画面 put up
    // at the end of the first. In both the mail page is already the current one, so no page change
    // can trigger the mails.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first click" : "after 主画面");
        QTest::mouseClick(mail_page, Qt::LeftButton);
        EXPECT_TRUE(nav->Dgrid_M->isVisible());
        EXPECT_TRUE(nav->pnl_email->isVisible());
        EXPECT_FALSE(nav->pnl_parent_map->isVisible());
        EXPECT_TRUE(nav->tree_email->isVisible());
        EXPECT_EQ(main->mail_mode, 1);
        EXPECT_EQ(main->tb_main->bt_refresh->text(), QStringLiteral("收发"));
        // Two clicks close together would be taken as a double click, so the test waits before the
        // next one.
        testsupport::wait_past_double_click();
        QTest::mouseClick(nav->bt_mainpage, Qt::LeftButton);
        EXPECT_FALSE(nav->pnl_email->isVisible());
        EXPECT_TRUE(nav->pnl_parent_map->isVisible());
        testsupport::wait_past_double_click();
    }
    QTest::mouseClick(mail_page, Qt::LeftButton);
    // In mail mode the refresh button receives mail; until then the list had not been filled from
    // the server.
    QTest::mouseClick(main->tb_main->bt_refresh, Qt::LeftButton);
    EXPECT_EQ(titles(), QStringList{"甲"});
    main->F_navigate = nullptr;
}

// With the mail page chosen, a click on a folder of the mail tree shows that
// folder's mails, whatever the panel showed before: the program list's tab,
// or the map that 主画面 loaded.
TEST_F(MailTest, AFolderClickedInTheTreeShowsItsMails)
{
    post(QStringLiteral("甲"), {QStringLiteral("u1")});
    if (dm->morvi_email.connected())
        dm->morvi_email.close();
    email_server_on = true;
    main->F_navigate = nav;
    nav->show();
    QCoreApplication::processEvents();
    QAbstractButton* mail_page = nullptr;
    for (QAbstractButton* b : nav->ol_list->findChildren<QAbstractButton*>())
        if (b->text() == QStringLiteral("邮件管理"))
            mail_page = b;
    ASSERT_NE(mail_page, nullptr);
    QTest::mouseClick(mail_page, Qt::LeftButton);
    ASSERT_EQ(main->mail_mode, 1);
    QTest::mouseClick(main->tb_main->bt_refresh, Qt::LeftButton);
    ASSERT_EQ(titles(), QStringList{"甲"});
    QTreeWidget* tree = nav->tree_email;
    ASSERT_TRUE(tree->isVisible());
    // Finds a folder node of the receive archive by its text, or gives null when there is none.
    const auto node = [this](const QString& text) -> QTreeWidgetItem* {
        for (int i = 0; i < nav->receive_archive->root_node->childCount(); ++i)
            if (nav->receive_archive->root_node->child(i)->text(0) == text)
                return nav->receive_archive->root_node->child(i);
        return nullptr;
    };
    QTabBar* tabs = nav->PageControl1->tabBar();
    const struct {
        const char* away;   // what the user put in front of the mails
        const char* folder; // then clicked
        QStringList mails;
    } cases[] = {
        {"程式列表", "收件箱", {"甲"}},   // the folder already chosen
        {"程式列表", "垃圾箱", {}},
        {"主画面", "收件箱", {"甲"}},
        {"主画面", "收件箱", {"甲"}},
    };
    // The cases build on each other. Case 1 clicks the folder that is already current, so the
    // tree's current item does not change and the click itself must bring the mails back. Case 2
    // changes the folder, case 3 changes it back, and case 4 again clicks the current one, this
    // time with the map in front.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.away) + " then " + c.folder);
        testsupport::wait_past_double_click();
        if (QString::fromUtf8(c.away) == QStringLiteral("主画面")) {
            QTest::mouseClick(nav->bt_mainpage, Qt::LeftButton);
            ASSERT_FALSE(nav->pnl_email->isVisible());
        } else {
            QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier,
                              tabs->tabRect(nav->PageControl1->indexOf(nav->TabSheet2)).center());
            ASSERT_EQ(nav->PageControl1->currentWidget(), nav->TabSheet2);
        }
        // Hides the fixture member of the same name inside this loop.
        QTreeWidgetItem* folder = node(QString::fromUtf8(c.folder));
        ASSERT_NE(folder, nullptr);
        testsupport::wait_past_double_click();
        // visualItemRect gives viewport coordinates, so the click has to go to the viewport and
        // not to the tree widget.
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, tree->visualItemRect(folder).center());
        EXPECT_EQ(tree->currentItem(), folder);
        EXPECT_EQ(nav->PageControl1->currentWidget(), nav->TabSheet1);
        EXPECT_TRUE(nav->pnl_email->isVisible());
        EXPECT_FALSE(nav->pnl_parent_map->isVisible());
        EXPECT_TRUE(nav->Dgrid_M->isVisible());
        EXPECT_EQ(titles(), c.mails);
        EXPECT_EQ(main->mail_mode, 1);
    }
    main->F_navigate = nullptr;
}

// The toolbar's mail commands act on the list's current mail. The user knows
// which that is only from the grid's marked row and the preview, so both must
// follow it: after a click (which also marks the mail read), after the arrow
// keys, and after a command moved the mail on show to another folder.
TEST_F(MailTest, TheToolbarActsOnTheMailTheGridAndPreviewShow)
{
    // Only 甲 has a copy recipient, so 李四 in the copy field proves that 甲 is the mail on show.
    post(QStringLiteral("甲"), {QStringLiteral("u1")}, {QStringLiteral("u2")}, {}, QDateTime(QDate(2026, 1, 1), QTime(1, 0)));
    post(QStringLiteral("乙"), {QStringLiteral("u1")}, {}, {}, QDateTime(QDate(2026, 1, 2), QTime(1, 0)));
    post(QStringLiteral("丙"), {QStringLiteral("u1")}, {}, {}, QDateTime(QDate(2026, 1, 3), QTime(1, 0)));
    if (dm->morvi_email.connected())
        dm->morvi_email.close();
    email_server_on = true;
    main->F_navigate = nav;
    nav->shift_held = [] { return false; };
    nav->show();
    QCoreApplication::processEvents();
    QAbstractButton* mail_page = nullptr;
    for (QAbstractButton* b : nav->ol_list->findChildren<QAbstractButton*>())
        if (b->text() == QStringLiteral("邮件管理"))
            mail_page = b;
    ASSERT_NE(mail_page, nullptr);
    QTest::mouseClick(mail_page, Qt::LeftButton);
    ASSERT_EQ(main->mail_mode, 1);
    QTest::mouseClick(main->tb_main->bt_refresh, Qt::LeftButton);
    ASSERT_EQ(titles(), (QStringList{"丙", "乙", "甲"}));
    // Stored in the order sent: 甲 0, 乙 1, 丙 2.
    ASSERT_EQ(record(2).email_title, QStringLiteral("丙"));

    QTableView* grid = nav->Dgrid_M;
    ASSERT_TRUE(grid->isVisible());
    // selectedRows() returns a row only when all its columns are selected, so a single selected
    // cell would not count as a marked row.
    const auto marked_rows = [grid] {
        QList<int> rows;
        for (const QModelIndex& i : grid->selectionModel()->selectedRows())
            rows << i.row();
        return rows;
    };
    const auto click_row = [grid](int row) {
        testsupport::wait_past_double_click();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                          grid->visualRect(grid->model()->index(row, 2)).center());
    };

    // A click shows the mail and marks its row, read mark and all.
    click_row(2);
    EXPECT_EQ(nav->edt_rec_user->text(), QStringLiteral("张三"));
    EXPECT_EQ(nav->edt_to_user->text(), QStringLiteral("李四"));
    EXPECT_EQ(marked_rows(), QList<int>{2}) << "the clicked mail's row is marked";

    // The arrow keys move to another mail: it becomes the one shown and the
    // one the toolbar acts on.
    QTest::keyClick(grid, Qt::Key_Up);
    EXPECT_EQ(marked_rows(), QList<int>{1});
    EXPECT_EQ(nav->shown_mail.email_title, QStringLiteral("乙"));
    EXPECT_EQ(list().fieldByName(QStringLiteral("email_title"))->asString(), QStringLiteral("乙"));
    QTest::mouseClick(main->tb_main->bt_check, Qt::LeftButton);
    // The other two records are checked as well, because acting on a wrong mail would show up as a
    // changed type there.
    EXPECT_EQ(record(1).email_type, QStringLiteral("4")) << "乙, on show, goes to the favourites";
    EXPECT_EQ(record(0).email_type, QStringLiteral("2"));
    EXPECT_EQ(record(2).email_type, QStringLiteral("2"));
    EXPECT_EQ(titles(), (QStringList{"丙", "甲"}));

    // The mail on show left the inbox: the preview no longer shows it, and
    // the row the next command acts on is marked.
    EXPECT_EQ(nav->shown_mail.email_id, 0);
    EXPECT_TRUE(nav->edt_rec_user->text().isEmpty());
    EXPECT_EQ(nav->edt_email->current_url, QStringLiteral("about:blank"));
    ASSERT_EQ(marked_rows().size(), 1);
    // The test does not fix which mail is marked next. It demands that the marked row and the
    // dataset's cursor name the same one, since the cursor is what the next command uses.
    const QString marked = nav->grid_model->value(marked_rows()[0], "email_title").toString();
    EXPECT_EQ(list().fieldByName(QStringLiteral("email_title"))->asString(), marked);

    // 删除 after a click on 丙 puts 丙 into the trash, nothing else.
    click_row(0);
    EXPECT_EQ(nav->shown_mail.email_title, QStringLiteral("丙"));
    QTest::mouseClick(main->tb_main->bt_delete, Qt::LeftButton);
    EXPECT_EQ(record(2).email_type, QStringLiteral("5"));
    EXPECT_EQ(record(0).email_type, QStringLiteral("2"));
    EXPECT_EQ(titles(), QStringList{"甲"});
    EXPECT_EQ(nav->shown_mail.email_id, 0);
    // One mail is left, and its row must be marked although nobody clicked it.
    EXPECT_EQ(marked_rows(), QList<int>{0});
    main->F_navigate = nullptr;
}

TEST_F(MailTest, DamagedStoreFilesAreReportedAndSkipped)
{
    const int id = post(QStringLiteral("好的"), {QStringLiteral("u1")}, {}, two_attachments());
    ASSERT_TRUE(open_archives());
    ASSERT_TRUE(nav->receive_mail(QStringLiteral("2")));
    const QString index_path = folder->dir.filePath(QStringLiteral("email/emaili"));
    const QString att_path = folder->dir.filePath(QStringLiteral("email/emaila"));
    const QString data_path = folder->dir.filePath(QStringLiteral("email/emaild"));
    // Kept as the pattern for the damaged records: each case below changes a copy of it.
    Temail_index_rec good = record(0);

    // A record whose title length passes its field, then a torn record.
    QByteArray bad = encode_index_record(good);
    bad[32] = char(0xFF);
    {
        QFile f(index_path);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(bad);
        // The first 100 bytes of a record stand for a write that was cut off. The file now holds
        // record 0 whole, record 1 damaged and record 2 torn.
        f.write(encode_index_record(good).left(100));
    }
    delete nav;
    nav = new TF_navigate;
    {
        rv::msg::Recorder rec;
        ASSERT_TRUE(open_archives());
        // One message names both bad records, and the good mail is still listed.
        EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("邮件文件已损坏:") + index_path + QStringLiteral(",记录1,2")});
        EXPECT_EQ(titles(), QStringList{"好的"});
    }
    // Receiving overwrites the torn record, so numbers stay in step.
    post(QStringLiteral("新的"), {QStringLiteral("u1")});
    ASSERT_TRUE(nav->receive_mail(QStringLiteral("2")));
    // The new mail takes the place of the torn 100 bytes as record 2, so the size is exactly three
    // records. Written after the torn bytes, it would no longer start at a multiple of the record
    // size.
    EXPECT_EQ(file(QStringLiteral("emaili")).size(), 3 * email_index_size);
    EXPECT_EQ(record(2).email_title, QStringLiteral("新的"));

    // Addresses past the files, a block of another mail, a damaged block.
    struct Case {
        // change spoils one or two fields of a good record, and message is the text the user must
        // then see. The last case stays inside the file, so a range check passes and the block
        // must be recognised as not belonging to this mail.
        const char* name;
        std::function<void(Temail_index_rec&)> change;
        QString message;
    } cases[] = {
        {"body past the data file", [](Temail_index_rec& r) { r.data_size = 1u << 30; },
         QStringLiteral("邮件文件已损坏:") + data_path + QStringLiteral(",记录0")},
        {"recipients past the data file", [](Temail_index_rec& r) { r.user_rec_addr = 0xFFFFFFF0u; },
         QStringLiteral("邮件文件已损坏:") + data_path + QStringLiteral(",记录0")},
        {"block past the attachment file", [](Temail_index_rec& r) { r.att_size = 0x7FFFFFFFu; },
         QStringLiteral("邮件文件已损坏:") + att_path + QStringLiteral(",记录0")},
        {"another mail's block", [](Temail_index_rec& r) { r.att_addr = 1; r.att_size = 9; },
         QStringLiteral("该邮件附件资料丢失!")},
    };
    for (const Case& c : cases) {
        Temail_index_rec r = good;
        c.change(r);
        QFile f(index_path);
        // ReadWrite keeps the rest of the file and starts at position 0, so exactly record 0 is
        // replaced. WriteOnly would cut the file to nothing.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.write(encode_index_record(r));
        f.close();
        delete nav;
        nav = new TF_navigate;
        rv::msg::Recorder rec;
        ASSERT_TRUE(open_archives());
        rec.calls.clear(); // the damaged records above are reported again
        // The filter is taken off so that the mail can be located whatever folder is chosen.
        list().setFiltered(false);
        ASSERT_TRUE(list().locate(QStringLiteral("email_id"), id)) << c.name;
        // Damage may be reported by a message or by an exception. Turning the exception into a
        // message lets one check cover both ways.
        try {
            nav->show_mail();
        } catch (const std::exception& e) {
            rv::msg::error(rv::error_text(e));
        }
        EXPECT_EQ(rec.texts(), QStringList{c.message}) << c.name;
        // The page stays blank, so no part of the damaged mail is shown.
        EXPECT_EQ(nav->edt_email->current_url, QStringLiteral("about:blank")) << c.name;
    }
}

// Extra archives come from the user's rows in USER_SET. The three rows are one good path, one that
// leads out of the program folder and one of another user, which must not turn up.
TEST_F(MailTest, ArchivesFromUserSet)
{
    mail_exec(QStringLiteral("INSERT INTO USER_SET (USER_NO, DOC_NM, DOC_DIR, DOC_ORD) VALUES ('u1', '项目', '\\mail/proj', 1)"));
    mail_exec(QStringLiteral("INSERT INTO USER_SET (USER_NO, DOC_NM, DOC_DIR, DOC_ORD) VALUES ('u1', '越界', '../outside', 2)"));
    mail_exec(QStringLiteral("INSERT INTO USER_SET (USER_NO, DOC_NM, DOC_DIR, DOC_ORD) VALUES ('u2', '别人', 'x', 1)"));
    {
        rv::msg::Recorder rec;
        ASSERT_TRUE(open_archives());
        EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("请设定邮件文档:越界 的路径!")});
    }
    // The receive archive and the two rows of u1. The refused one stays in the list but gets no
    // nodes, so the tree below has 2 top-level items.
    ASSERT_EQ(nav->archive_list.size(), 3);
    // The stored text is \mail/proj. The leading backslash is dropped and a slash added at the
    // end, which places the archive below the program folder.
    EXPECT_EQ(nav->archive_list[1]->path, exe_path + QStringLiteral("mail/proj/"));
    EXPECT_TRUE(QFileInfo(exe_path + QStringLiteral("mail/proj/emaili")).isFile());
    EXPECT_FALSE(QFileInfo::exists(folder->dir.filePath(QStringLiteral("../outside"))));
    EXPECT_EQ(nav->tree_email->topLevelItemCount(), 2) << "the refused archive gets no nodes";
    EXPECT_EQ(nav->current_archive, nav->receive_archive);

    // Choosing another archive's root makes it current and filters its inbox.
    nav->tree_email->setCurrentItem(nav->archive_list[1]->root_node);
    EXPECT_EQ(nav->current_archive, nav->archive_list[1]);
    // The choice moves on from the root to the archive's inbox node.
    EXPECT_EQ(nav->tree_email->currentItem(), nav->archive_list[1]->type_node);
    // A type node of an archive not on show is refused.
    nav->tree_email->setCurrentItem(nav->receive_archive->root_node->child(3));
    EXPECT_EQ(nav->tree_email->currentItem(), nav->archive_list[1]->type_node);
    // SetUp clears the email folder but not this one, so the test removes it itself, here and at
    // its end.
    QDir(exe_path + QStringLiteral("mail")).removeRecursively();

    // The same name in another letter case.
    mail_exec(QStringLiteral("INSERT INTO USER_SET (USER_NO, DOC_NM, DOC_DIR, DOC_ORD) VALUES ('u1', 'Docs', 'mail/a', 3)"));
    mail_exec(QStringLiteral("INSERT INTO USER_SET (USER_NO, DOC_NM, DOC_DIR, DOC_ORD) VALUES ('u1', 'DOCS', 'mail/b', 4)"));
    delete nav;
    nav = new TF_navigate;
    rv::msg::Recorder rec;
    EXPECT_FALSE(open_archives());
    // contains() is used because the row with the refused path is still there and gives its own
    // message as well. Docs and DOCS count as the same name, and that stops the opening
    // altogether.
    EXPECT_TRUE(rec.texts().contains(QStringLiteral("存在重复存档名称:DOCS")));
    QDir(exe_path + QStringLiteral("mail")).removeRecursively();
}

TEST_F(MailTest, MissingLibraryOrRefusedDatabaseTurnsMailOff)
{
    // The library file is checked before the archives open; SetUp makes it again for the next
    // test.
    QFile::remove(email_ret_dll_path);
    {
        rv::msg::Recorder rec;
        EXPECT_FALSE(open_archives());
        EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("关键邮件系统文件丢失!")});
    }
    // Put back so that the cases below fail on the database path and not on the missing file.
    QFile(email_ret_dll_path).open(QIODevice::WriteOnly);
    // A path that climbs at once, an absolute one, and one that starts in db but climbs out
    // further on. The message repeats the text from the settings unchanged.
    for (const char* name : {"../rv_mail.fdb", "/tmp/rv_mail.fdb", "db/../../x.fdb"}) {
        sys_exec(QStringLiteral("UPDATE P_SYS_PERPTY SET EMAIL_SERVER_DB='%1' WHERE SYS_ID=1").arg(QString::fromLatin1(name)));
        // A new panel for each path, so nothing from the previous attempt can decide the result.
        delete nav;
        nav = new TF_navigate;
        rv::msg::Recorder rec;
        EXPECT_FALSE(open_archives()) << name;
        EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("邮件数据库路径无效:") + QString::fromLatin1(name)}) << name;
    }
}

} // namespace
} // namespace shelltest
