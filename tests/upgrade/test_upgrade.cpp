// The upgrade dialog against real system and business databases and the
// update test server over TLS on 127.0.0.1, with certificates made by the
// openssl program.

#include "upgrade/update_client.h"
#include "upgrade/update_new.h"
#include "upgrade/update_wire.h"

#include "platform/grid/grid_model.h"
#include "platform/grid/grid_view.h"

#include "script/editor/syn_edit.h"
#include "tools/mkcache/cache_writer.h"
#include "tools/update_server/update_server.h"

#include "support/bounded_child.h"
#include "support/child_test.h"
#include "support/clicks.h"
#include "support/peak_memory.h"
#include "support/schema_db.h"

#include "core/dm_data.h"
#include "core/globals.h"
#include "core/sys_data.h"
#include "platform/sys/error.h"
#include "platform/sys/ini_file.h"
#include "platform/sys/messages.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <memory>

namespace {

using rv::msg::Kind;

// Runs one openssl command inside dir, so the bare file names in args are read and written there.
// The result is true only when the process ended within the bounded wait, exited normally and
// returned 0. A wait that runs out adds a test failure with its reason; a plain non-zero exit is
// reported only through the return value.
bool run_openssl(const QStringList& args, const QString& dir)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(QStringLiteral("openssl"), args);
    // args.value(0) gives the subcommand ("req", "x509") as the label for the failure text, and an
    // empty string instead of an out-of-range access should args be empty.
    const testsupport::Waited w = testsupport::wait_bounded(p, QStringLiteral("openssl ") + args.value(0));
    if (!w.ended)
        ADD_FAILURE() << w.failure.toStdString();
    return w.ended && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A certificate authority, a server certificate for 127.0.0.1 signed by it,
// and a second authority that signed nothing of this server.
struct Certificates {
    // Owns every file made below. The four paths are only good while this object lives, because
    // QTemporaryDir removes the folder in its destructor.
    QTemporaryDir dir;
    QString ca, cert, key, other_ca;
    // Becomes true only when all four openssl commands succeeded. A constructor has no return
    // value, so SetUp looks at this flag; on an early return the paths stay null.
    bool made = false;
    Certificates()
    {
        const QString d = dir.path();
        QFile ext(dir.filePath(QStringLiteral("ext.cnf")));
        if (!ext.open(QIODevice::WriteOnly))
            return;
        // A TLS client that connects to an IP address compares it with the subjectAltName entries,
        // so the address must stand here and not only in the CN. CA:FALSE marks the certificate as
        // a leaf that cannot sign others.
        ext.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n");
        // Writes the buffered text out before openssl opens the file for the third command below.
        ext.close();
        // The order matters: the third command signs server.csr with ca.pem and ca.key, which the
        // first two commands write. The && chain stops at the first failure, so later commands
        // never run on missing inputs. -nodes leaves the keys without a passphrase, so that no
        // step has to ask for one. The certificates are valid for 30 days from the moment of the
        // run.
        made = run_openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem",
                            "-days", "30", "-subj", "/CN=Update Test CA"},
                           d)
               && run_openssl({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr",
                               "-subj", "/CN=127.0.0.1"},
                              d)
               && run_openssl({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                               "-CAcreateserial", "-out", "server.pem", "-days", "30", "-extfile", "ext.cnf"},
                              d)
               && run_openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "other.key", "-out",
                               "other.pem", "-days", "30", "-subj", "/CN=Other CA"},
                              d);
        ca = dir.filePath(QStringLiteral("ca.pem"));
        cert = dir.filePath(QStringLiteral("server.pem"));
        key = dir.filePath(QStringLiteral("server.key"));
        other_ca = dir.filePath(QStringLiteral("other.pem"));
    }
};

// Adds the table the test scripts write to, T_UP, to the business database. It is created here,
// once with the databases, because a second CREATE TABLE of the same name would fail; SetUp then
// only replaces its rows.
struct Databases : testsupport::SchemaDatabases {
    Databases()
    {
        testsupport::open_db(erp)->execute(
            QStringLiteral("CREATE TABLE T_UP (ID INTEGER NOT NULL PRIMARY KEY, V INTEGER)"));
    }
};

// Gives each test a fresh temporary program folder, an empty set of update tables and a data
// module connected to the shared databases. A test normally calls put_file and set_list, then
// start_server, then open_dialog, and judges the outcome by the recorded messages, update_row and
// t_up. The order counts, since the dialog connects and loads its list while it is being opened.
class UpgradeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        certs = &testsupport::per_process<Certificates>();
        // A fatal failure in SetUp keeps the test body from running, while TearDown is still
        // called.
        ASSERT_TRUE(certs->made) << "openssl could not make the test certificates";
        globals_init();
        trans_connections.clear();
        dbs = &testsupport::per_process<Databases>();
        dm_data_create();
        dm = Dm_Data;
        testsupport::connect_data_module(*dm, *dbs);
        // The registry is given the address of a connection inside the data module, so the entry
        // must not outlive dm. TearDown empties the registry for that reason, and SetUp starts
        // from an empty one.
        trans_connection_add(QStringLiteral("morvi_sys"), &dm->morvi_sys);
        // The databases are shared by the tests of this process, so rows left by an earlier test
        // have to go before this one starts. T_UP goes back to exactly two rows, ids 1 and 2, both
        // with V = 0; the numbers expected of t_up count from there.
        for (const char* t : {"P_SYS_UPDATE", "P_SYS_UPBAKM", "P_SYS_UPBAK"})
            dm->morvi_sys.execute(QStringLiteral("DELETE FROM ") + QString::fromLatin1(t));
        dm->morvi_erp.execute(QStringLiteral("DELETE FROM T_UP"));
        dm->morvi_erp.execute(QStringLiteral("INSERT INTO T_UP VALUES (1, 0)"));
        dm->morvi_erp.execute(QStringLiteral("INSERT INTO T_UP VALUES (2, 0)"));
        // The rows that belong to the current system are inserted with SYS_ID 5 throughout the
        // tests. A row with SYS_ID 0 stands for a file shared between systems.
        cur_sys_id = QStringLiteral("5");
        // The separator is appended because QTemporaryDir::path() returns the folder without one.
        exe_path = dir.path() + u'/';
        QDir(dir.path()).mkpath(QStringLiteral("ini"));
        QDir(dir.path()).mkpath(QStringLiteral("server"));
        // Opened only after the ini folder exists, since writing an INI file does not create its
        // folder. The object is a global that start_server fills with the connection settings.
        sys_ini = std::make_unique<rv::IniFile>(dir.filePath(QStringLiteral("ini/sys.ini")));
        // Records every message instead of showing it, and answers Yes to each kind. Confirmation
        // questions therefore let the run go on, and no modal box waits for a user. The lambda
        // captures this, so TearDown has to remove it before the fixture goes away.
        rv::msg::set_hook([this](const rv::msg::Call& call) {
            messages << call;
            return call.kind == Kind::Question ? rv::msg::Result::Yes : rv::msg::Result::Yes;
        });
    }

    // The hook goes first, because it points into this fixture. The server is stopped before the
    // settings and the data module are released, and the registry is emptied last so that no entry
    // is carried into the next test.
    void TearDown() override
    {
        rv::msg::set_hook({});
        server.reset();
        sys_ini.reset();
        dm_data_free();
        trans_connections.clear();
    }

    QString server_dir() const { return dir.filePath(QStringLiteral("server")); }

    // Puts a file into the server's folder under the name the list uses. Backslashes become
    // slashes, so "report\a.rmf" ends up as server/report/a.rmf; on platforms other than Windows a
    // backslash would otherwise be part of the file name. The folder is made first because opening
    // a QFile does not create it. A failed ASSERT leaves only this helper, not the calling test.
    void put_file(const QString& name, const QByteArray& bytes)
    {
        const QString path = QDir(server_dir()).filePath(QString(name).replace(u'\\', u'/'));
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // Replaces the server's list as a whole, since WriteOnly truncates. Entries have the form
    // name=version and are separated by semicolons, as in "report\a.rmf=3;sql\s1.sql=4". Some
    // tests call this while the server is running and expect the next listing to show the new
    // text.
    void set_list(const QString& text)
    {
        QFile f(QDir(server_dir()).filePath(QStringLiteral("list.txt")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
    }

    // Starts the server and points sys.ini at it, trusting `ca` (the
    // server's own authority by default).
    void start_server(int chunk = 64 * 1024, QString ca = QString(), quint16 port = 0)
    {
        // The certificate and key are the same in every test; only the authority that the client
        // is told to trust varies. chunk sets how much of a file goes into one answer, so a small
        // value forces many reads.
        Tupdate_server_options o;
        o.folder = server_dir();
        o.cert_file = certs->cert;
        o.key_file = certs->key;
        o.chunk = chunk;
        server = std::make_unique<Tupdate_server_thread>(o);
        QString error;
        // Port 0 lets a free port be chosen, and a given number brings a server back where an
        // earlier one was. The port really in use comes back and is what goes into sys.ini; 0
        // means that the start failed, with the reason in error.
        port = server->start(port, error);
        ASSERT_NE(port, 0) << error.toStdString();
        sys_ini->writeString(QStringLiteral("UPDATE"), QStringLiteral("host"), QStringLiteral("127.0.0.1"));
        sys_ini->writeInteger(QStringLiteral("UPDATE"), QStringLiteral("port"), port);
        // Only a null string selects the server's own authority. A path given by the test is
        // written as it is, even if nothing exists there, which is how the trust test sets up its
        // missing file.
        sys_ini->writeString(QStringLiteral("UPDATE"), QStringLiteral("ca_file"), ca.isNull() ? certs->ca : ca);
        sys_ini->writeString(QStringLiteral("UPDATE"), QStringLiteral("install_id"), QStringLiteral("INST-7"));
    }

    // Returns the dialog after its pending events were handled. Tests read update_list and
    // pnl_bottom straight afterwards, so the server, sys.ini and the list must be ready before
    // this call. The caller owns the dialog; destroying it ends its connection.
    std::unique_ptr<TF_update_new> open_dialog()
    {
        auto d = std::make_unique<TF_update_new>();
        d->show();
        QApplication::processEvents();
        return d;
    }

    // The dialog's 备份 page, reached by its tab as a user reaches it, and
    // its buttons, known by the signs they show.
    struct BackupPage {
        // A button stays null when no button on the page shows its sign, so the tests assert the
        // pointers they use before clicking.
        QPushButton* add = nullptr;
        QPushButton* remove = nullptr;
        QPushButton* post = nullptr;
    };
    BackupPage backup_page(TF_update_new* d)
    {
        QTabBar* tabs = d->PageControl1->tabBar();
        // Tab 1 is the backup page and tab 0 the list page. The click goes to the tab bar rather
        // than through setCurrentWidget, so the dialog's own checks on leaving a page are taken in
        // as well.
        QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(1).center());
        QApplication::processEvents();
        BackupPage page;
        for (QPushButton* b : d->ts_bak->findChildren<QPushButton*>()) {
            if (b->text() == QStringLiteral("+"))
                page.add = b;
            if (b->text() == QStringLiteral("-"))
                page.remove = b;
            if (b->text() == QString::fromUtf8("✓"))
                page.post = b;
        }
        return page;
    }
    // A new backup point by the page's "+", and a click on its name's cell,
    // which the next keys go into.
    void add_point_and_click_its_name(TF_update_new* d, QPushButton* add)
    {
        // The waits after both clicks keep them, and whatever the test clicks next, from being
        // paired into a double click, which a grid treats differently from two single clicks.
        QTest::mouseClick(add, Qt::LeftButton);
        QApplication::processEvents();
        testsupport::wait_past_double_click();
        QTableView* t = d->cxGrid2->tableView();
        // Row 0 is the new point only because the tests using this helper start without stored
        // points. Column 2 holds the point's name.
        const QModelIndex name = d->cxGrid2->model()->index(0, 2);
        // visualRect gives viewport coordinates, so the click has to be sent to the viewport and
        // not to the table view around it.
        QTest::mouseClick(t->viewport(), Qt::LeftButton, Qt::NoModifier, t->visualRect(name).center());
        QApplication::processEvents();
        testsupport::wait_past_double_click();
    }

    // Stores a file as if an earlier upgrade had left it. ver2 is the version compared with the
    // server's list; FILE_VER and FILE_VER1 are not given here. With limit "N" a newer version is
    // offered, with "Y" the file counts as excluded from a general upgrade.
    void add_update_row(int sys_id, const QString& name, const QByteArray& data, int ver2, const QString& limit = "N")
    {
        dm->morvi_sys.execute(QStringLiteral("INSERT INTO P_SYS_UPDATE (SYS_ID, FILE_NAME, FILE_DATA, FILE_VER2, "
                                             "LIMIT_UPDATE) VALUES (:s, :n, :d, :v, :l)"),
                              testsupport::params({{"s", sys_id}, {"n", name}, {"d", data}, {"v", ver2}, {"l", limit}}));
    }

    // (FILE_DATA, FILE_VER, FILE_VER1, FILE_VER2, LIMIT_UPDATE) of a row; empty when none.
    QVariantList update_row(const QString& name)
    {
        // Reads the first row with this name, whatever its SYS_ID. The positions in the result are
        // fixed and the tests use them as numbers: 0 content, 1 FILE_VER, 2 FILE_VER1, 3
        // FILE_VER2, 4 LIMIT_UPDATE. Where the row may be missing, callers check isEmpty() first
        // or use value(i), since at(i) on an empty list is out of range.
        rv::db::Statement st(&dm->morvi_sys);
        st.setSql(QStringLiteral("SELECT FILE_DATA, FILE_VER, FILE_VER1, FILE_VER2, LIMIT_UPDATE FROM P_SYS_UPDATE "
                                 "WHERE FILE_NAME = :n"));
        st.params().setValue(QStringLiteral("n"), name);
        st.execute();
        if (!st.fetch())
            return {};
        return {st.bytesValue(0), st.value(1), st.value(2), st.value(3), st.value(4)};
    }

    int t_up(int id)
    {
        return dm->morvi_erp.scalar(QStringLiteral("SELECT V FROM T_UP WHERE ID = :id"), testsupport::params({{"id", id}}))
            .toInt();
    }

    // Gives the texts of one kind in the order they appeared since the last messages.clear().
    // Tests compare the whole list, so an additional, unexpected message fails them just as a
    // missing one does.
    QStringList texts(Kind kind) const
    {
        QStringList out;
        for (const rv::msg::Call& c : messages)
            if (c.kind == kind)
                out << c.text;
        return out;
    }

    // Makes repeatable content in which misplaced pieces show. i * 7 alone would repeat every 256
    // bytes; the i / 251 part shifts each stretch. Byte 0 is 0, byte 1 is 7, and byte 256 is (1792
    // + 1) & 0xFF = 1, where the first term alone would give 0 again.
    static QByteArray pattern(int size)
    {
        QByteArray b(size, '\0');
        for (int i = 0; i < size; ++i)
            b[i] = char((i * 7 + i / 251) & 0xFF);
        return b;
    }

    // Declared before server, so the folder is removed after the server object in case TearDown
    // did not get to release it.
    QTemporaryDir dir;
    // certs and dbs point to objects shared by the whole process and are not owned here. dm is the
    // same object as the global Dm_Data, which dm_data_create makes and dm_data_free releases.
    Certificates* certs = nullptr;
    Databases* dbs = nullptr;
    TDm_Data* dm = nullptr;
    std::unique_ptr<Tupdate_server_thread> server;
    // Filled by the hook from SetUp. Tests with several steps clear it between them, so that each
    // check sees only the messages of its own step.
    QList<rv::msg::Call> messages;
};

// ---------------------------------------------------------------------------

TEST(UpdateWire, FramesAboveTheLimitAndDamagedPayloadsAreRefused)
{
    // Builds just the four-byte little-endian length that stands in front of a frame's payload, so
    // a case can announce any size without sending the body.
    auto header = [](quint32 n) {
        QByteArray b(4, '\0');
        qToLittleEndian(n, b.data());
        return b;
    };
    struct Case {
        const char* what;
        QByteArray buffer;
        update_wire::Take take;
    };
    // The two length cases sit on either side of the limit: max_frame + 1 is refused from the
    // header alone, before any body is waited for, while max_frame itself is accepted and merely
    // incomplete. The short header passes its size of 2 explicitly, because the second byte is a
    // NUL that would end a plain C string.
    const Case cases[] = {
        {"length above 16 MiB", header(quint32(update_wire::max_frame + 1)), update_wire::Take::TooLarge},
        {"largest length, body still coming", header(quint32(update_wire::max_frame)) + "abc",
         update_wire::Take::Incomplete},
        {"header cut short", QByteArray("\x01\x00", 2), update_wire::Take::Incomplete},
        {"whole frame", update_wire::frame("xyz"), update_wire::Take::Frame},
    };
    for (const Case& c : cases) {
        // take_frame gets a changeable buffer, so each case works on a copy of its constant data.
        QByteArray buffer = c.buffer;
        QByteArray payload;
        EXPECT_EQ(update_wire::take_frame(buffer, payload), c.take) << c.what;
    }

    update_wire::Request r;
    r.class_id = QString::fromLatin1(update_wire::class_id);
    r.server = QString::fromLatin1(update_wire::server_name);
    r.method = QStringLiteral("get_file");
    // One argument of each kind that is easy to damage on the way: a string that looks like a
    // number and must stay a string, a negative 64-bit value, and bytes holding 0x00 and 0xFF.
    r.args = {QStringLiteral("0"), qint64(-5), QByteArray("\x00\xff", 2)};
    const QByteArray good = update_wire::encode_request(r);
    update_wire::Request back;
    QString reason;
    // The uncut request has to decode first; otherwise a decoder that refuses everything would
    // pass the checks on cut requests below.
    ASSERT_TRUE(update_wire::decode_request(good, back, reason));
    EXPECT_EQ(back.method, r.method);
    EXPECT_EQ(back.args, r.args);
    // Every cut of a well-formed request and one byte too many are refused.
    for (int n = 0; n < good.size(); ++n)
        EXPECT_FALSE(update_wire::decode_request(good.left(n), back, reason)) << n;
    EXPECT_FALSE(update_wire::decode_request(good + 'x', back, reason));
}

// Calls exec_script directly, without a server. The cases run one after another on the same two
// T_UP rows, and the expected values carry over: the third case changes only row 1, so row 2 still
// shows the 4 left by the second. Reordering or removing a case changes what the later ones must
// expect.
TEST_F(UpgradeTest, ExecScriptCutsStatementsAtTheTerminatorAndFollowsSetTerm)
{
    TF_update_new d;
    struct Case {
        const char* what;
        QString script;
        int executed;      // "--执行成功!" lines
        int v1, v2;        // T_UP afterwards
    };
    // After the last terminator a single leftover character is dropped, as the x in the first
    // case, while a longer rest runs as a statement. In the SET TERM case the procedure body keeps
    // its inner semicolons because ^ is the terminator at that point; one CREATE and two calls
    // make 3 executions, and row 2 goes from 4 to 4 + 10 + 10 = 24.
    const Case cases[] = {
        {"two statements, one character after the last ;",
         QStringLiteral("update t_up set v=1 where id=1;\nupdate t_up set v=2 where id=2;x"), 2, 1, 2},
        {"a rest of two characters or more runs", QStringLiteral("update t_up set v=3 where id=1;update t_up set v=4 where id=2"),
         2, 3, 4},
        {"blank statements are skipped", QStringLiteral(";;  ;\nupdate t_up set v=5 where id=1;;\n"), 1, 5, 4},
        {"SET TERM switches the terminator and is not run",
         QStringLiteral("SET TERM ^ ;\nCREATE OR ALTER PROCEDURE P_UP_BUMP AS BEGIN UPDATE T_UP SET V = V + 10 WHERE "
                        "ID = 2; END^\nSET TERM ; ^\nEXECUTE PROCEDURE P_UP_BUMP;\nexecute procedure p_up_bump;"),
         3, 5, 24},
        {"set term in lower case, terminator glued to the words",
         QStringLiteral("set term !;update t_up set v=6 where id=1!SET TERM ;!update t_up set v=7 where id=2;"), 2, 6, 7},
    };
    for (const Case& c : cases) {
        // The log is emptied so that the count of success lines covers this script alone.
        d.mem_msg->clear();
        EXPECT_TRUE(d.exec_script(c.script, &dm->morvi_erp, d.mem_msg)) << c.what;
        EXPECT_EQ(d.mem_msg->text().count(QStringLiteral("--执行成功!")), c.executed) << c.what;
        EXPECT_FALSE(d.mem_msg->text().contains(QStringLiteral("SET TERM"), Qt::CaseInsensitive)) << c.what;
        EXPECT_EQ(t_up(1), c.v1) << c.what;
        EXPECT_EQ(t_up(2), c.v2) << c.what;
    }
    // An empty script and a missing connection are answered with false, while a statement the
    // database refuses throws.
    EXPECT_FALSE(d.exec_script(QString(), &dm->morvi_erp, d.mem_msg));
    EXPECT_FALSE(d.exec_script(QStringLiteral("update t_up set v=9;"), nullptr, d.mem_msg));
    EXPECT_THROW(d.exec_script(QStringLiteral("update t_nothing set v=1;update t_up set v=9;"), &dm->morvi_erp,
                               d.mem_msg),
                 std::exception);
    // Both v=9 updates have no WHERE and would have changed every row. The 6 left by the last case
    // shows that nothing ran without a connection, and that the statement after the failing one
    // was not reached.
    EXPECT_EQ(t_up(1), 6);
}

// Upgrades three files that take different ways: a report with a stored older version, a shared
// file with no row yet, and a script. With chunks of 7000 bytes the report of 200000 bytes arrives
// in 29 pieces, 28 full ones and one of 4000. A second dialog then offers the same script under a
// higher version.
TEST_F(UpgradeTest, FullUpgradeStoresNewFileVersionsAndRunsTheScript)
{
    const QByteArray report = pattern(200000);
    put_file(QStringLiteral("report\\a.rmf"), report);
    put_file(QStringLiteral("root\\tool.txt"), "new tool");
    put_file(QStringLiteral("sql\\s1.sql"), "update t_up set v=v+10 where id=1;\nupdate t_up set v=v+20 where id=2;\n");
    set_list(QStringLiteral("report\\a.rmf=3;root\\tool.txt=2;sql\\s1.sql=4"));
    add_update_row(5, QStringLiteral("report\\a.rmf"), "old report", 1);
    // Taken before the run, since the stored counter is only expected to rise and not to reach a
    // certain number.
    const int old_ver = update_row(QStringLiteral("report\\a.rmf")).at(1).toInt();
    start_server(7000);
    auto d = open_dialog();
    ASSERT_TRUE(d->pnl_bottom->isEnabled()) << texts(Kind::Error).join(u'|').toStdString();
    ASSERT_EQ(d->update_list.size(), 3);
    // The sum covers all three files: 200000 for the report, 8 for "new tool" and 70 for the
    // script, together 200078.
    EXPECT_EQ(d->total_size, report.size() + 8 + QFile(QDir(server_dir()).filePath("sql/s1.sql")).size());
    // The new shared file is shown as new, with system 0.
    ASSERT_TRUE(d->dbc_view.locate(QStringLiteral("FILE_NAME"), QStringLiteral("root\\tool.txt")));
    EXPECT_EQ(d->dbc_view.fieldByName(QStringLiteral("SYS_ID"))->asInteger(), 0);
    EXPECT_EQ(d->dbc_view.fieldByName(QStringLiteral("REMARK"))->asString(), QStringLiteral("新增"));
    // update_files names only files that already have stored content, which are the ones a backup
    // can copy. The new shared file and the script that has not run yet are therefore not in it.
    EXPECT_EQ(d->update_files, QStringList{QStringLiteral("report\\a.rmf")});

    d->btn_update->click();
    EXPECT_EQ(texts(Kind::Information), QStringList{QStringLiteral("更新成功,请重新登陆!")})
        << texts(Kind::Error).join(u'|').toStdString();
    const QVariantList row = update_row(QStringLiteral("report\\a.rmf"));
    ASSERT_FALSE(row.isEmpty());
    EXPECT_EQ(row.at(0).toByteArray(), report);
    // Two versions change here in different ways: FILE_VER is counted up by the installation
    // whenever new content is stored, while FILE_VER2 takes over the number from the server's
    // list, here 3.
    EXPECT_GT(row.at(1).toInt(), old_ver);
    EXPECT_EQ(row.at(3).toInt(), 3);
    const QVariantList tool = update_row(QStringLiteral("root\\tool.txt"));
    ASSERT_FALSE(tool.isEmpty());
    EXPECT_EQ(tool.at(0).toByteArray(), QByteArray("new tool"));
    EXPECT_GT(tool.at(1).toInt(), 0);
    EXPECT_EQ(dm->morvi_sys.scalar(QStringLiteral("SELECT SYS_ID FROM P_SYS_UPDATE WHERE FILE_NAME = 'root\\tool.txt'"))
                  .toInt(),
              0);
    // The script ran once and is recorded without an install counter.
    EXPECT_EQ(t_up(1), 10);
    EXPECT_EQ(t_up(2), 20);
    const QVariantList script = update_row(QStringLiteral("sql\\s1.sql"));
    ASSERT_FALSE(script.isEmpty());
    EXPECT_TRUE(script.at(1).isNull());
    EXPECT_EQ(script.at(3).toInt(), 4);
    // Each finished entry leaves update_list, so after a full run nothing remains. The tests on
    // failing runs rely on the same rule to see what is still to be done.
    EXPECT_TRUE(d->update_list.isEmpty());
    // The three files together cause one such call, not one per file.
    EXPECT_EQ(server->server()->get_download_calls.load(), 1);
    const QString log = d->mem_msg->text();
    EXPECT_TRUE(log.contains(QStringLiteral("开始升级...")));
    EXPECT_TRUE(log.contains(QStringLiteral("1.report\\a.rmf 成功")));
    EXPECT_TRUE(log.contains(QStringLiteral("--sql\\s1.sql")));
    EXPECT_EQ(log.count(QStringLiteral("--执行成功!")), 2);

    // The same script offered again updates its row.
    set_list(QStringLiteral("sql\\s1.sql=5"));
    auto again = open_dialog();
    messages.clear();
    again->btn_update->click();
    EXPECT_EQ(texts(Kind::Information), QStringList{QStringLiteral("更新成功,请重新登陆!")})
        << texts(Kind::Error).join(u'|').toStdString();
    // The script adds 10 on each run, so 20 shows exactly one more execution. The row count below
    // makes sure the new version replaced the recorded one and did not add a second row under the
    // same name.
    EXPECT_EQ(t_up(1), 20);
    EXPECT_EQ(update_row(QStringLiteral("sql\\s1.sql")).at(3).toInt(), 5);
    EXPECT_EQ(dm->morvi_sys.scalar(QStringLiteral("SELECT COUNT(*) FROM P_SYS_UPDATE WHERE FILE_NAME = 'sql\\s1.sql'"))
                  .toInt(),
              1);
}

// The file of 5000 bytes needs five reads of 1000 bytes. With 1 or 8 injected failures it must
// still arrive complete and in order, which the pattern would show otherwise; with 9 the run gives
// up and stores nothing.
TEST_F(UpgradeTest, FailedReadsAreRetriedFromTheRememberedPositionUpToNineTimes)
{
    const QByteArray data = pattern(5000);
    put_file(QStringLiteral("report\\r.rmf"), data);
    set_list(QStringLiteral("report\\r.rmf=2"));
    struct Case {
        int failures;
        bool stored;
    };
    for (const Case c : {Case{1, true}, Case{8, true}, Case{9, false}}) {
        // A row stored by the previous case already has version 2, which would make the listed
        // file current and leave nothing to fetch.
        dm->morvi_sys.execute(QStringLiteral("DELETE FROM P_SYS_UPDATE"));
        messages.clear();
        start_server(1000);
        auto d = open_dialog();
        // Set after the dialog was opened, so that loading the list is over before the failures
        // begin.
        server->server()->fail_get_data = c.failures;
        d->btn_update->click();
        const QVariantList row = update_row(QStringLiteral("report\\r.rmf"));
        if (c.stored) {
            EXPECT_TRUE(texts(Kind::Error).isEmpty()) << c.failures << texts(Kind::Error).join(u'|').toStdString();
            ASSERT_FALSE(row.isEmpty()) << c.failures;
            EXPECT_EQ(row.at(0).toByteArray(), data) << c.failures;
        } else {
            EXPECT_EQ(texts(Kind::Error), QStringList{QStringLiteral("升级失败:\r\n读取文件中断")});
            EXPECT_TRUE(row.isEmpty());
            // The file that failed stays in the list for another attempt, and the check below
            // requires that no transaction is left open on the system database.
            EXPECT_EQ(d->update_list.size(), 1);
            EXPECT_FALSE(dm->morvi_sys.inTransaction());
        }
        server.reset();
    }
}

// A file far larger than the chunks goes into its row as it arrives: the
// program holds no copy of it, and the window is served between chunks.
TEST_F(UpgradeTest, ALargeFileGoesIntoItsRowChunkByChunk)
{
    constexpr int mib = 1024 * 1024;
    constexpr int size = 40 * mib + 12345;
    // A period that no chunk boundary falls on alike twice: a chunk stored
    // twice or left out shows.
    const QByteArray content = pattern(mib + 7).repeated(41).left(size);
    put_file(QStringLiteral("report\big.bin"), content);
    set_list(QStringLiteral("report\big.bin=2"));
    add_update_row(5, QStringLiteral("report\big.bin"), "old", 1);
    start_server(mib);
    auto d = open_dialog();
    ASSERT_EQ(d->update_list.size(), 1);
    // Handled at the first turn of the event loop after the click: the
    // window is closed then, which waits for the run.
    int chunks_when_served = -1;
    // The call is queued and not made at once, so it runs only when events are handled. click()
    // below returns when the run is over; if the run never handled events, chunks_when_served
    // would keep its -1 and the check for at least 1 would fail. With the dialog as context
    // object, a call still pending is dropped when the dialog is destroyed.
    QMetaObject::invokeMethod(
        d.get(),
        [&] {
            chunks_when_served = server->server()->get_data_calls.load();
            d->close();
        },
        Qt::QueuedConnection);
    // Created directly before the click, when content already exists, so the test's own copy does
    // not count towards the rise. The server runs in the same process, so what it holds is counted
    // too.
    const testsupport::PeakMemory peak;
    d->btn_update->click();
    const long rise = peak.rise_kb();
    EXPECT_EQ(texts(Kind::Information), QStringList{QStringLiteral("更新成功,请重新登陆!")})
        << texts(Kind::Error).join(u'|').toStdString();
    const int chunks = server->server()->get_data_calls.load();
    // 40 full chunks and one with the last 12345 bytes, 41 in all.
    EXPECT_EQ(chunks, size / mib + 1);
    EXPECT_GE(chunks_when_served, 1);
    EXPECT_LT(chunks_when_served, chunks) << "the window waited for the whole file";
    EXPECT_TRUE(d->isVisible()) << "closed while the file was coming";
    EXPECT_GE(rise, 0);
    // The limit of 32 MiB lies below the 40 MiB of the file, so holding the whole file once would
    // exceed it. Under AddressSanitizer the figure is not checked, because its padding and delayed
    // freeing raise memory use by themselves.
    if (!testsupport::under_address_sanitizer) {
        EXPECT_LT(rise, 32 * 1024) << "KiB above the start while a " << size / mib << " MiB file was stored";
    }
    const QVariantList row = update_row(QStringLiteral("report\big.bin"));
    ASSERT_FALSE(row.isEmpty());
    // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both 40 MiB values on a mismatch.
    EXPECT_TRUE(row.at(0).toByteArray() == content);
    EXPECT_EQ(row.at(3).toInt(), 2);
    EXPECT_FALSE(dm->morvi_sys.inTransaction());
}

// The list holds a good file, a script whose second statement fails, and a script that must not be
// reached. The first statement of the failing script is valid, so V = 0 in row 1 shows that it was
// rolled back and not just skipped; V = 0 in row 2 shows that the run stopped there.
TEST_F(UpgradeTest, FailingScriptKeepsNothingOfItselfAndStopsTheRun)
{
    put_file(QStringLiteral("report\\b.rmf"), "report b");
    const QByteArray bad = "update t_up set v=77 where id=1;\nupdate t_nothing set v=1;\n";
    const QByteArray later = "update t_up set v=99 where id=2;";
    put_file(QStringLiteral("sql\\bad.sql"), bad);
    put_file(QStringLiteral("sql\\later.sql"), later);
    set_list(QStringLiteral("report\\b.rmf=1;sql\\bad.sql=1;sql\\later.sql=1"));
    start_server();
    auto d = open_dialog();
    d->btn_update->click();
    const QStringList errors = texts(Kind::Error);
    ASSERT_EQ(errors.size(), 1);
    // The message begins with the script's name on a line of its own, followed by the database's
    // text, which has to name the missing table.
    EXPECT_TRUE(errors.first().startsWith(QStringLiteral("sql\\bad.sql\r\n"))) << errors.first().toStdString();
    EXPECT_TRUE(errors.first().contains(QStringLiteral("T_NOTHING"), Qt::CaseInsensitive));
    EXPECT_TRUE(texts(Kind::Information).isEmpty());
    EXPECT_EQ(t_up(1), 0);
    EXPECT_EQ(t_up(2), 0);
    EXPECT_TRUE(update_row(QStringLiteral("sql\\bad.sql")).isEmpty());
    // The file stored before the failure stays; a second run only has what is left.
    EXPECT_EQ(update_row(QStringLiteral("report\\b.rmf")).value(0).toByteArray(), QByteArray("report b"));
    // Entries in the dialog have the form name=version/size, although the server's list file holds
    // only name=version. The failed script stays in front of the one not reached, so a second run
    // takes them up in the same order.
    EXPECT_EQ(d->update_list, (QStringList{QStringLiteral("sql\\bad.sql=1/") + QString::number(bad.size()),
                                            QStringLiteral("sql\\later.sql=1/") + QString::number(later.size())}));
    // section cuts the message at the first carriage return, which leaves the script's name; the
    // log has to show it as well.
    EXPECT_TRUE(d->mem_msg->text().contains(errors.first().section(u'\r', 0, 0)));
}

// A script that ends the transaction itself (isql's "commit;", a rollback,
// a SET TRANSACTION) would take the run's transaction from under it: the
// program went down at the next statement. Run in a child process, since
// what is tested is that it does not crash: such a statement is refused
// with a message of its own, and the script keeps nothing, as any failing
// script.
TEST_F(UpgradeTest, DISABLED_ScriptEndingTheTransactionItselfChild)
{
    // The DISABLED_ prefix keeps this test out of ordinary runs. The parent test below starts it
    // by name in a process of its own and passes the statement through this environment variable.
    const QString statement = qEnvironmentVariable("RV_TEST_STATEMENT");
    // The statement stands between two updates. Both rows still at 0 afterwards show that the
    // first update was undone with the script and that the second was never run.
    const QByteArray script = "update t_up set v=5 where id=1;\n" + statement.toUtf8() + ";\nupdate t_up set v=6 where id=2;\n";
    put_file(QStringLiteral("sql\\own.sql"), script);
    set_list(QStringLiteral("sql\\own.sql=1"));
    start_server();
    auto d = open_dialog();
    d->btn_update->click();
    const QStringList errors = texts(Kind::Error);
    ASSERT_EQ(errors.size(), 1) << texts(Kind::Information).join(u'|').toStdString();
    EXPECT_TRUE(errors.first().startsWith(QStringLiteral("sql\\own.sql\r\n"))) << errors.first().toStdString();
    EXPECT_TRUE(errors.first().contains(QStringLiteral("事务"))) << errors.first().toStdString();
    EXPECT_EQ(t_up(1), 0);
    EXPECT_EQ(t_up(2), 0);
    EXPECT_TRUE(update_row(QStringLiteral("sql\\own.sql")).isEmpty());
    // The connections go on working: a script without it runs.
    put_file(QStringLiteral("sql\\own.sql"), "update t_up set v=7 where id=2;\n");
    // The same dialog is used again without reopening it: the refused script is still in its
    // update_list, and the file is fetched anew, so the replaced text is what runs.
    d->btn_update->click();
    EXPECT_EQ(t_up(2), 7);
    EXPECT_EQ(texts(Kind::Information), QStringList{QStringLiteral("更新成功,请重新登陆!")});
}

TEST(UpgradeScripts, AScriptEndingTheTransactionItselfIsRefusedWithoutACrash)
{
    // Covers lower and upper case, a form with an additional word, and the three kinds of
    // statement that end or begin a transaction.
    for (const char* statement : {"commit", "COMMIT WORK", "rollback", "set transaction"}) {
        SCOPED_TRACE(statement);
        const testsupport::ChildTest child = testsupport::run_child_test(
            QStringLiteral("UpgradeTest.DISABLED_ScriptEndingTheTransactionItselfChild"),
            {{QStringLiteral("RV_TEST_STATEMENT"), QString::fromLatin1(statement)}}, 120000);
        // A child that did not end in the given time is told apart from one that ended with a
        // failure. A crash or a failed check in the child shows as a non-zero exit code, and the
        // tail of its output is printed with it.
        ASSERT_TRUE(child.ended) << child.failure.toStdString();
        EXPECT_EQ(child.exit_code, 0) << child.out.right(3000).toStdString();
    }
}

// Checks the name rule both directly and through the dialog. Accepted names include "a..b\c",
// since two dots inside a part are not a step to the parent folder. Refused are a ".." part at any
// place and with either slash, a drive letter, and a leading slash or backslash.
TEST_F(UpgradeTest, ListedNamesLeavingTheProgramFolderAreRefused)
{
    for (const char* good : {"report\\a.rmf", "root\\RV_ERP", "sql\\x.sql", "data\\data50.vzd", "a..b\\c"})
        EXPECT_TRUE(TF_update_new::safe_file_name(QString::fromLatin1(good))) << good;
    const char* const bad[] = {"..\\evil.txt", "report\\..\\..\\evil.txt", "C:\\evil.txt", "\\etc\\passwd",
                               "/etc/passwd", "sql\\..\\..\\x.sql", "report/../x"};
    for (const char* name : bad) {
        const QString n = QString::fromLatin1(name);
        EXPECT_FALSE(TF_update_new::safe_file_name(n)) << name;
        messages.clear();
        set_list(n + QStringLiteral("=1"));
        // Each name gets its own server and dialog, so the call counter starts at 0 and shows that
        // nothing was fetched for this name.
        start_server();
        auto d = open_dialog();
        d->btn_update->click();
        EXPECT_EQ(texts(Kind::Error), QStringList{QStringLiteral("升级失败:\r\n") + n}) << name;
        EXPECT_EQ(server->server()->get_file_calls.load(), 0) << name;
        EXPECT_EQ(dm->morvi_sys.scalar(QStringLiteral("SELECT COUNT(*) FROM P_SYS_UPDATE")).toInt(), 0) << name;
        server.reset();
    }
}

// Every name of the list is looked at before the first file is fetched: a
// good name before the bad one is not stored either.
TEST_F(UpgradeTest, AnUnsafeNameLaterInTheListStoresNothing)
{
    put_file(QStringLiteral("report\\a.rmf"), "report a");
    put_file(QStringLiteral("sql\\s.sql"), "update t_up set v=5 where id=1;");
    // The bad name stands last in both lists, behind a report and, in the second list, behind a
    // script as well, which must not have run either.
    for (const QString& list : {QStringLiteral("report\\a.rmf=1;..\\x.txt=1"),
                                QStringLiteral("sql\\s.sql=1;report\\a.rmf=1;sql\\..\\..\\x.sql=1")}) {
        messages.clear();
        set_list(list);
        start_server();
        auto d = open_dialog();
        d->btn_update->click();
        // Takes the name out of the last entry: for "report\a.rmf=1;..\x.txt=1" the first section
        // gives "..\x.txt=1" and the second "..\x.txt".
        const QString bad = list.section(u';', -1).section(u'=', 0, 0);
        EXPECT_EQ(texts(Kind::Error), QStringList{QStringLiteral("升级失败:\r\n") + bad}) << list.toStdString();
        EXPECT_EQ(server->server()->get_file_calls.load(), 0) << list.toStdString();
        EXPECT_EQ(server->server()->get_download_calls.load(), 0) << list.toStdString();
        EXPECT_EQ(dm->morvi_sys.scalar(QStringLiteral("SELECT COUNT(*) FROM P_SYS_UPDATE")).toInt(), 0)
            << list.toStdString();
        EXPECT_EQ(t_up(1), 0) << list.toStdString();
        server.reset();
    }
}

// The server goes away after a run that did not finish and comes back: the
// next run connects again and fetches only what is left.
TEST_F(UpgradeTest, ASecondRunAfterTheServerCameBackFinishesWhatIsLeft)
{
    // Only a.rmf exists on the server although the list names b.rmf too, so the first run stores
    // one file and then fails on the other.
    put_file(QStringLiteral("report\\a.rmf"), "report a");
    set_list(QStringLiteral("report\\a.rmf=2;report\\b.rmf=2"));
    start_server();
    // Remembered so that the next server comes up on the same port, as a restarted one would.
    const quint16 port = quint16(sys_ini->readInteger(QStringLiteral("UPDATE"), QStringLiteral("port"), 0));
    auto d = open_dialog();
    ASSERT_TRUE(d->pnl_bottom->isEnabled());
    d->btn_update->click();
    EXPECT_EQ(texts(Kind::Error), QStringList{QStringLiteral("获取文件失败:report\\b.rmf")});
    EXPECT_EQ(update_row(QStringLiteral("report\\a.rmf")).value(0).toByteArray(), QByteArray("report a"));
    // FILE_VER is counted up on each store, so finding the same value after the second run shows
    // that a.rmf was not stored again.
    const int a_ver = update_row(QStringLiteral("report\\a.rmf")).value(1).toInt();
    ASSERT_EQ(d->update_list.size(), 1);

    server.reset();
    QApplication::processEvents();
    put_file(QStringLiteral("report\\b.rmf"), "report b");
    start_server(64 * 1024, QString(), port);
    messages.clear();
    d->btn_update->click();
    EXPECT_EQ(texts(Kind::Information), QStringList{QStringLiteral("更新成功,请重新登陆!")})
        << texts(Kind::Error).join(u'|').toStdString();
    EXPECT_EQ(update_row(QStringLiteral("report\\b.rmf")).value(0).toByteArray(), QByteArray("report b"));
    EXPECT_EQ(update_row(QStringLiteral("report\\a.rmf")).value(1).toInt(), a_ver) << "fetched once only";
    // The new server's counter starts at 0, so 1 stands for b.rmf alone.
    EXPECT_EQ(server->server()->get_file_calls.load(), 1);
    EXPECT_TRUE(d->update_list.isEmpty());

    // The same while the dialog already knows the connection is gone.
    set_list(QStringLiteral("report\\c.rmf=1"));
    put_file(QStringLiteral("report\\c.rmf"), "report c");
    // Changing to another mode and back makes the dialog load its list again, now with c.rmf as
    // the only entry.
    d->grp_updateClick(TF_update_new::mode_custom);
    d->grp_updateClick(TF_update_new::mode_general);
    ASSERT_EQ(d->update_list.size(), 1);
    server.reset();
    QApplication::processEvents();
    // Closing the client side explicitly makes this differ from the first half, where the dialog
    // was left to find out about the lost connection by itself.
    d->cnt_socket.close();
    start_server(64 * 1024, QString(), port);
    messages.clear();
    d->btn_update->click();
    EXPECT_EQ(texts(Kind::Information), QStringList{QStringLiteral("更新成功,请重新登陆!")})
        << texts(Kind::Error).join(u'|').toStdString();
    EXPECT_EQ(update_row(QStringLiteral("report\\c.rmf")).value(0).toByteArray(), QByteArray("report c"));
}

// Opening the dialog learns which stored files have content without reading
// it; storing and backing up still carry the bytes.
TEST_F(UpgradeTest, TheListLeavesTheStoredContentsInTheDatabase)
{
    // Two rows exist at version 1, one with 300000 bytes and one with no content. The dialog has
    // to tell them apart, as "更新" and "新增", while the FILE_DATA field in both of its datasets
    // stays empty.
    const QByteArray big = pattern(300000);
    add_update_row(5, QStringLiteral("report\\big.rmf"), big, 1);
    add_update_row(5, QStringLiteral("report\\empty.rmf"), QByteArray(), 1);
    put_file(QStringLiteral("report\\big.rmf"), "new big");
    put_file(QStringLiteral("report\\empty.rmf"), "now filled");
    set_list(QStringLiteral("report\\big.rmf=2;report\\empty.rmf=2"));
    start_server();
    auto d = open_dialog();
    ASSERT_EQ(d->update_list.size(), 2);
    struct Case {
        const char* name;
        const char* remark;
    } cases[] = {{"report\\big.rmf", "更新"}, {"report\\empty.rmf", "新增"}};
    for (const Case& c : cases) {
        ASSERT_TRUE(d->dbc_view.locate(QStringLiteral("FILE_NAME"), QString::fromUtf8(c.name))) << c.name;
        EXPECT_EQ(d->dbc_view.fieldByName(QStringLiteral("REMARK"))->asString(), QString::fromUtf8(c.remark)) << c.name;
        EXPECT_TRUE(d->dbc_view.fieldByName(QStringLiteral("FILE_DATA"))->asBytes().isEmpty()) << c.name;
        ASSERT_TRUE(d->dbc_update.locate(QStringLiteral("FILE_NAME"), QString::fromUtf8(c.name))) << c.name;
        EXPECT_TRUE(d->dbc_update.fieldByName(QStringLiteral("FILE_DATA"))->asBytes().isEmpty()) << c.name;
    }
    // The file with an empty row is left out, since there is nothing stored to back up.
    EXPECT_EQ(d->update_files, QStringList{QStringLiteral("report\\big.rmf")});

    // A backup still copies the stored bytes.
    dm->morvi_sys.execute(QStringLiteral("INSERT INTO P_SYS_UPBAKM (SYS_ID, BAK_VER, BAK_NM) VALUES (5, 1, 'one')"));
    // btn_update acts for the page in front: on ts_bak it makes a backup, on ts_list it runs the
    // upgrade. The test uses the one button for both by changing the page.
    d->PageControl1->setCurrentWidget(d->ts_bak);
    d->btn_update->click();
    EXPECT_EQ(texts(Kind::Information).value(0), QStringLiteral("备份成功!")) << texts(Kind::Error).join(u'|').toStdString();
    // The datasets were just seen to hold no content, so the bytes in the backup must have been
    // read from the stored row.
    EXPECT_EQ(dm->morvi_sys.scalar(QStringLiteral("SELECT FILE_DATA FROM P_SYS_UPBAK WHERE FILE_NAME = 'report\\big.rmf'"))
                  .toByteArray(),
              big);

    // The run stores the new contents and leaves the flags and versions right.
    d->PageControl1->setCurrentWidget(d->ts_list);
    messages.clear();
    d->btn_update->click();
    EXPECT_EQ(texts(Kind::Information), QStringList{QStringLiteral("更新成功,请重新登陆!")})
        << texts(Kind::Error).join(u'|').toStdString();
    EXPECT_EQ(update_row(QStringLiteral("report\\big.rmf")).value(0).toByteArray(), QByteArray("new big"));
    EXPECT_EQ(update_row(QStringLiteral("report\\big.rmf")).value(3).toInt(), 2);
    EXPECT_EQ(update_row(QStringLiteral("report\\empty.rmf")).value(0).toByteArray(), QByteArray("now filled"));
    // The row on screen has to show the new version without the dialog being opened again.
    ASSERT_TRUE(d->dbc_view.locate(QStringLiteral("FILE_NAME"), QStringLiteral("report\\empty.rmf")));
    EXPECT_EQ(d->dbc_view.fieldByName(QStringLiteral("FILE_VER2"))->asInteger(), 2);
}

// Tries each authority file twice, first with a bare client and then with the dialog. The server
// and its certificate stay the same, so only the client's trust decides. The third case passes the
// server's private key file, which holds no certificate, and the fourth a path where nothing
// exists.
TEST_F(UpgradeTest, OnlyTheConfiguredAuthorityIsTrusted)
{
    set_list(QStringLiteral(""));
    struct Case {
        const char* what;
        QString ca;
        bool connects;
    };
    const Case cases[] = {
        {"the server's authority", certs->ca, true},
        {"another authority", certs->other_ca, false},
        {"the server certificate is no authority file of its own", certs->key, false},
        {"no CA file", dir.filePath(QStringLiteral("missing.pem")), false},
    };
    for (const Case& c : cases) {
        messages.clear();
        start_server(64 * 1024, c.ca);
        Tupdate_client client;
        client.set_settings(update_server_settings());
        bool connected = false;
        // A refused connection may show as an exception or as a client that is not connected
        // afterwards; connected stays false in both cases.
        try {
            client.open();
            connected = client.connected();
        } catch (const rv::Error&) {
        }
        EXPECT_EQ(connected, c.connects) << c.what;
        auto d = open_dialog();
        EXPECT_EQ(d->pnl_bottom->isEnabled(), c.connects) << c.what;
        const QStringList errors = texts(Kind::Error);
        if (c.connects) {
            EXPECT_TRUE(errors.isEmpty()) << c.what;
        } else {
            ASSERT_EQ(errors.size(), 1) << c.what;
            // Only the beginning of the message is compared, because what follows depends on why
            // the connection failed.
            EXPECT_TRUE(errors.first().startsWith(QStringLiteral("更新服务器连接失败:\r\n"))) << c.what;
        }
        server.reset();
    }
}

// c.rmf is current, stored 4 against listed 4. d.rmf is outdated, stored 1 against listed 9, but
// its "Y" excludes it. A general upgrade therefore has nothing to do and must say so without
// asking for confirmation first.
TEST_F(UpgradeTest, CurrentAndExcludedFilesLeaveNothingToUpgrade)
{
    put_file(QStringLiteral("report\\c.rmf"), "c");
    put_file(QStringLiteral("report\\d.rmf"), "d");
    set_list(QStringLiteral("report\\c.rmf=4;report\\d.rmf=9"));
    add_update_row(5, QStringLiteral("report\\c.rmf"), "c", 4);
    add_update_row(5, QStringLiteral("report\\d.rmf"), "d", 1, QStringLiteral("Y"));
    start_server();
    auto d = open_dialog();
    d->btn_update->click();
    EXPECT_EQ(texts(Kind::Information), QStringList{QStringLiteral("已是最新版次,不需升级!")});
    EXPECT_TRUE(texts(Kind::Question).isEmpty());

    // A custom upgrade takes the excluded file and marks it.
    messages.clear();
    // In custom mode both files are taken, the current one and the excluded one.
    d->grp_updateClick(TF_update_new::mode_custom);
    ASSERT_EQ(d->update_list.size(), 2);
    d->btn_update->click();
    EXPECT_EQ(texts(Kind::Information), QStringList{QStringLiteral("更新成功,请重新登陆!")})
        << texts(Kind::Error).join(u'|').toStdString();
    const QVariantList row = update_row(QStringLiteral("report\\d.rmf"));
    // A custom upgrade records the listed version 9 in FILE_VER1, and the file keeps its exclusion
    // mark.
    EXPECT_EQ(row.at(2).toInt(), 9);
    EXPECT_EQ(row.at(4).toString(), QStringLiteral("Y"));
}

// The stored file and its backup differ in content and version, 3 against 2, so it shows which
// parts a restore takes over.
TEST_F(UpgradeTest, RestoreTakesTheBackupAndFailsWithoutItsRow)
{
    add_update_row(5, QStringLiteral("report\\e.rmf"), "current", 3);
    dm->morvi_sys.execute(QStringLiteral("INSERT INTO P_SYS_UPBAKM (SYS_ID, BAK_VER, BAK_NM) VALUES (5, 1, 'one')"));
    dm->morvi_sys.execute(QStringLiteral("INSERT INTO P_SYS_UPBAK (SYS_ID, BAK_VER, FILE_NAME, FILE_DATA, FILE_VER2) "
                                         "VALUES (5, 1, 'report\\e.rmf', 'backed up', 2)"));
    set_list(QString());
    start_server();
    auto d = open_dialog();
    d->grp_updateClick(TF_update_new::mode_restore);
    // In restore mode the number after the name is the backup point's version, not a version of
    // the file.
    ASSERT_EQ(d->update_list, QStringList{QStringLiteral("report\\e.rmf=1")});
    const int before = update_row(QStringLiteral("report\\e.rmf")).at(1).toInt();
    d->btn_update->click();
    EXPECT_EQ(texts(Kind::Information), QStringList{QStringLiteral("更新成功,请重新登陆!")})
        << texts(Kind::Error).join(u'|').toStdString();
    QVariantList row = update_row(QStringLiteral("report\\e.rmf"));
    EXPECT_EQ(row.at(0).toByteArray(), QByteArray("backed up"));
    // The content goes back to the backup while FILE_VER still counts up, as with any newly stored
    // content. FILE_VER2 keeps its 3 and does not take the 2 of the backup row.
    EXPECT_GT(row.at(1).toInt(), before);
    EXPECT_EQ(row.at(3).toInt(), 3);
    EXPECT_TRUE(d->mem_msg->text().contains(QStringLiteral("开始恢复...")));

    // The backup row goes away between listing and running.
    d->grp_updateClick(TF_update_new::mode_general);
    // Changing the mode twice lists the backup again. The row is deleted only after that, so the
    // run meets an entry whose source is gone and has to name the file and the backup version.
    d->grp_updateClick(TF_update_new::mode_restore);
    ASSERT_EQ(d->update_list.size(), 1);
    dm->morvi_sys.execute(QStringLiteral("DELETE FROM P_SYS_UPBAK"));
    messages.clear();
    d->btn_update->click();
    EXPECT_EQ(texts(Kind::Error), QStringList{QStringLiteral("备份文件不存在(文件名称/备份版次):report\\e.rmf/1")});
}

// Walks through the answers of the backup page in order: no point yet, a point not saved, a
// successful copy, restore mode, and nothing to replace. Each step starts from the state the one
// before it left.
TEST_F(UpgradeTest, BackupAnswersAndCopiesTheFilesToBeReplaced)
{
    put_file(QStringLiteral("report\\f.rmf"), "new f");
    set_list(QStringLiteral("report\\f.rmf=6"));
    add_update_row(5, QStringLiteral("report\\f.rmf"), "old f", 2);
    start_server();
    auto d = open_dialog();
    d->PageControl1->setCurrentWidget(d->ts_bak);
    EXPECT_EQ(d->btn_update->text(), QStringLiteral("备份"));
    d->btn_update->click();
    EXPECT_EQ(texts(Kind::Information), QStringList{QStringLiteral("请先建立备份点!")});

    messages.clear();
    // The new point is not saved yet, so both the backup button and the change of page must be
    // turned down. That gives the same warning twice, and the backup page stays in front.
    d->P_appendClick();
    d->dbc_bak.fieldByName(QStringLiteral("BAK_NM"))->setValue(QStringLiteral("before 6"));
    d->btn_update->click();
    d->PageControl1->setCurrentWidget(d->ts_list);
    EXPECT_EQ(texts(Kind::Warning), (QStringList{QStringLiteral("请先保存或撤销更改!"), QStringLiteral("请先保存或撤销更改!")}));
    EXPECT_EQ(d->PageControl1->currentWidget(), d->ts_bak);

    messages.clear();
    d->p_save2Click();
    // The first point of an installation gets version 1.
    EXPECT_EQ(dm->morvi_sys.scalar(QStringLiteral("SELECT BAK_NM FROM P_SYS_UPBAKM WHERE SYS_ID = 5 AND BAK_VER = 1"))
                  .toString(),
              QStringLiteral("before 6"));
    d->btn_update->click();
    EXPECT_EQ(texts(Kind::Question),
              QStringList{QStringLiteral("是否备份到所选备份版次之中(备份名称/备份版次):(before 6/1)?")});
    EXPECT_EQ(texts(Kind::Information), QStringList{QStringLiteral("备份成功!")});
    // What is copied is the stored "old f", not the server's "new f": a backup keeps what the
    // upgrade would replace.
    EXPECT_EQ(dm->morvi_sys.scalar(QStringLiteral("SELECT FILE_DATA FROM P_SYS_UPBAK WHERE SYS_ID = 5 AND BAK_VER = 1 "
                                                  "AND FILE_NAME = 'report\\f.rmf'"))
                  .toByteArray(),
              QByteArray("old f"));
    EXPECT_TRUE(d->mem_msg->text().contains(QStringLiteral("1.report\\f.rmf 成功")));

    messages.clear();
    d->grp_updateClick(TF_update_new::mode_restore);
    d->btn_update->click();
    EXPECT_EQ(texts(Kind::Information), QStringList{QStringLiteral("更新方式为还原时，无法做备份操作!")});

    // Nothing listed differs from what is stored.
    messages.clear();
    d->grp_updateClick(TF_update_new::mode_general);
    // The list now offers version 1 while 2 is stored, so no file would be replaced and there is
    // nothing to back up.
    set_list(QStringLiteral("report\\f.rmf=1"));
    // Resetting the mode makes the following call a change of mode, which loads the new list
    // although mode_general was already chosen.
    d->update_mode = TF_update_new::mode_none;
    d->grp_updateClick(TF_update_new::mode_general);
    d->btn_update->click();
    EXPECT_EQ(texts(Kind::Information), QStringList{QStringLiteral("无差异,不需要备份!")});
}

// A cache file is built from a known state of the system tables, the tables are then changed, and
// the upgrade with that file has to bring its rows back. Rows missing from the tables are inserted
// and differing ones overwritten, but a row the file does not know is left alone.
TEST_F(UpgradeTest, NewMetadataCacheIsCopiedIntoTheSystemTables)
{
    // SetUp does not clear these two tables, so rows from elsewhere would get into the cache built
    // below.
    for (const char* t : {"P_VARIBLES", "P_CHECK_M"})
        dm->morvi_sys.execute(QStringLiteral("DELETE FROM ") + QString::fromLatin1(t));
    dm->morvi_sys.execute(QStringLiteral("INSERT INTO P_VARIBLES (SYS_ID, VAR_NO, VAR_NM, VAR_VALUE) VALUES "
                                         "(5, '$a', 'A', 'one')"));
    dm->morvi_sys.execute(QStringLiteral("INSERT INTO P_VARIBLES (SYS_ID, VAR_NO, VAR_NM, VAR_VALUE) VALUES "
                                         "(5, '$b', 'B', 'two')"));
    dm->morvi_sys.execute(QStringLiteral("INSERT INTO P_CHECK_M (SYS_ID, CHECK_NO) VALUES (5, 'C1')"));
    // Has to be built before the changes that follow, since it captures the rows as they are at
    // this moment: $a = one, $b = two and the check C1.
    const QByteArray cache = build_metadata_cache(dm->morvi_sys, QStringLiteral("5"));
    // The installation's tables drift from what the cache file holds.
    dm->morvi_sys.execute(QStringLiteral("UPDATE P_VARIBLES SET VAR_VALUE = 'changed' WHERE VAR_NO = '$a'"));
    dm->morvi_sys.execute(QStringLiteral("DELETE FROM P_VARIBLES WHERE VAR_NO = '$b'"));
    dm->morvi_sys.execute(QStringLiteral("DELETE FROM P_CHECK_M"));
    dm->morvi_sys.execute(QStringLiteral("INSERT INTO P_VARIBLES (SYS_ID, VAR_NO, VAR_NM, VAR_VALUE) VALUES "
                                         "(5, '$c', 'C', 'kept')"));

    put_file(QStringLiteral("data\\data50.vzd"), cache);
    set_list(QStringLiteral("data\\data50.vzd=2"));
    start_server();
    auto d = open_dialog();
    d->btn_update->click();
    EXPECT_EQ(texts(Kind::Information), QStringList{QStringLiteral("更新成功,请重新登陆!")})
        << texts(Kind::Error).join(u'|').toStdString();
    auto value = [this](const char* var_no) {
        return dm->morvi_sys
            .scalar(QStringLiteral("SELECT VAR_VALUE FROM P_VARIBLES WHERE SYS_ID = 5 AND VAR_NO = :v"),
                    testsupport::params({{"v", QString::fromLatin1(var_no)}}))
            .toString();
    };
    EXPECT_EQ(value("$a"), QStringLiteral("one"));
    EXPECT_EQ(value("$b"), QStringLiteral("two"));
    EXPECT_EQ(value("$c"), QStringLiteral("kept"));
    EXPECT_EQ(dm->morvi_sys.scalar(QStringLiteral("SELECT COUNT(*) FROM P_CHECK_M WHERE SYS_ID = 5 AND CHECK_NO = 'C1'"))
                  .toInt(),
              1);
    EXPECT_EQ(d->lb_msg->text(), QStringLiteral("提示"));
    // The caches hold the file's rows at once.
    EXPECT_EQ(dm->part<TDm_sys_data>().dbc_varibles.recordCount(), 2);
}

// What is typed after Tab (or Shift+Tab) in either grid of the dialog goes
// into the next cell the user may change, never into a shown-only one where
// the keys would be lost: on "备份" a new point's name, Tab, its remark; on
// "列表" a custom version typed, Shift+Tab, Space excludes the file. As a
// user works: the page's tab clicked, "+" clicked, the cells clicked and
// typed into, "✓" clicked.
TEST_F(UpgradeTest, TabLeadsFromCellToCellTheUserMayChange)
{
    put_file(QStringLiteral("report\\t.rmf"), "t");
    set_list(QStringLiteral("report\\t.rmf=3"));
    start_server();
    auto d = open_dialog();
    d->resize(1000, 600);
    // Keys go to QApplication::focusWidget(), which is only set while a window of the program is
    // active.
    QApplication::setActiveWindow(d.get());
    QApplication::processEvents();
    auto click_cell = [&](rv::GridView* grid, int row, int column) {
        QTableView* t = grid->tableView();
        const QModelIndex i = grid->model()->index(row, column);
        // A cell outside the visible part has a rectangle outside the viewport, so it is scrolled
        // into view before its position is asked for.
        t->scrollTo(i);
        QTest::mouseClick(t->viewport(), Qt::LeftButton, Qt::NoModifier, t->visualRect(i).center());
        QApplication::processEvents();
    };
    // The focus widget is asked for again with every character, because the first key can open a
    // cell editor that then takes the focus. toLatin1 limits this helper to Latin-1 text.
    auto type = [](const QString& text) {
        for (const QChar ch : text)
            QTest::keyClick(QApplication::focusWidget(), ch.toLatin1());
    };
    auto key = [](Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), k, m);
        QApplication::processEvents();
    };

    // "备份": name, Tab, remark.
    const BackupPage page = backup_page(d.get());
    ASSERT_EQ(d->PageControl1->currentWidget(), d->ts_bak);
    QPushButton* const add = page.add;
    QPushButton* const post = page.post;
    ASSERT_TRUE(add && post);
    QTest::mouseClick(add, Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_EQ(d->dbc_bak.state(), rv::DatasetState::Insert);
    click_cell(d->cxGrid2, 0, 2); // 备份名称
    type(QStringLiteral("bk"));
    // Column 3, the backup date, lies next to the name and is shown only, so Tab has to pass over
    // it to reach the remark.
    key(Qt::Key_Tab);
    type(QStringLiteral("note"));
    QTest::mouseClick(post, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(texts(Kind::Error), QStringList());
    EXPECT_EQ(dm->morvi_sys.scalar(QStringLiteral("SELECT BAK_NM FROM P_SYS_UPBAKM WHERE SYS_ID = 5")).toString(),
              QStringLiteral("bk"));
    EXPECT_EQ(dm->morvi_sys.scalar(QStringLiteral("SELECT REMARK FROM P_SYS_UPBAKM WHERE SYS_ID = 5")).toString(),
              QStringLiteral("note"));

    // "列表": custom version, Shift+Tab back to the exclusion box, Space.
    QTabBar* tabs = d->PageControl1->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(0).center());
    QApplication::processEvents();
    ASSERT_EQ(d->PageControl1->currentWidget(), d->ts_list);
    ASSERT_EQ(d->dbc_view.recordCount(), 1);
    // Shift+Tab from column 4 has to go back past the shown-only cells to the tick box in column
    // 0. Leaving the cell must also keep the typed 7, which the checks below read from the dataset
    // and not from the grid.
    click_cell(d->cxGrid1, 0, 4); // 自定标识
    type(QStringLiteral("7"));
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    key(Qt::Key_Space);
    EXPECT_EQ(d->dbc_view.fieldByName(QStringLiteral("FILE_VER1"))->asInteger(), 7);
    EXPECT_EQ(d->dbc_view.fieldByName(QStringLiteral("LIMIT_UPDATE"))->asString(), QStringLiteral("Y"));
}

// What the user excluded and saved is shown excluded when the dialog is
// opened again, so that saving there keeps it: the box of a file clicked,
// "保存设置" chosen from the list's popup, the dialog closed and opened
// again, the other file's box clicked and "保存设置" chosen once more.
TEST_F(UpgradeTest, SavedExclusionsShowTickedAndStaySavedWhenTheDialogIsOpenedAgain)
{
    put_file(QStringLiteral("report\\a.rmf"), "new a");
    put_file(QStringLiteral("report\\b.rmf"), "new b");
    set_list(QStringLiteral("report\\a.rmf=3;report\\b.rmf=3"));
    add_update_row(5, QStringLiteral("report\\a.rmf"), "a", 1);
    add_update_row(5, QStringLiteral("report\\b.rmf"), "b", 1);
    start_server();
    auto cell_rect = [](TF_update_new* d, int row, int column) {
        QTableView* t = d->cxGrid1->tableView();
        const QModelIndex i = d->cxGrid1->model()->index(row, column);
        t->scrollTo(i);
        return t->visualRect(i);
    };
    auto click_box = [&](TF_update_new* d, int row) {
        QTest::mouseClick(d->cxGrid1->tableView()->viewport(), Qt::LeftButton, Qt::NoModifier,
                          cell_rect(d, row, 0).center());
        QApplication::processEvents();
        testsupport::wait_past_double_click();
    };
    auto box_ticked = [](TF_update_new* d, int row) {
        return d->cxGrid1->model()->index(row, 0).data(Qt::CheckStateRole).toInt() == Qt::Checked;
    };
    // Right-clicks a cell in column 2, away from the tick box in column 0, so that opening the
    // popup does not change an exclusion.
    auto save_settings = [&](TF_update_new* d) {
        QWidget* viewport = d->cxGrid1->tableView()->viewport();
        const QPoint at = cell_rect(d, 0, 2).center();
        QTest::mouseClick(viewport, Qt::RightButton, Qt::NoModifier, at);
        // The context menu event is sent by hand, because a simulated right click on a widget does
        // not reliably bring one along.
        QContextMenuEvent menu_event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
        QCoreApplication::sendEvent(viewport, &menu_event);
        // Waits in steps of 5 ms, at most about two seconds, for the popup to appear. The ASSERT
        // after it leaves only this lambda; the test itself goes on to its own checks.
        for (int w = 0; w < 400 && !d->pm_list->isVisible(); ++w)
            QTest::qWait(5);
        ASSERT_TRUE(d->pm_list->isVisible());
        // actionGeometry gives the entry's place in the popup's own coordinates, which is what the
        // clicks need. The mouse is moved there first so that the entry is the active one when
        // clicked.
        const QPoint item = d->pm_list->actionGeometry(d->p_save).center();
        QTest::mouseMove(d->pm_list, item);
        QTest::mouseClick(d->pm_list, Qt::LeftButton, Qt::NoModifier, item);
        QApplication::processEvents();
        testsupport::wait_past_double_click();
    };
    auto open_shown = [&] {
        auto d = open_dialog();
        d->resize(1000, 600);
        QApplication::setActiveWindow(d.get());
        QApplication::processEvents();
        return d;
    };

    {
        // The block ends the first dialog completely before the second is opened, so the second
        // can know the exclusion only from the database.
        auto d = open_shown();
        ASSERT_EQ(d->dbc_view.recordCount(), 2);
        ASSERT_FALSE(box_ticked(d.get(), 0));
        click_box(d.get(), 0);
        ASSERT_TRUE(box_ticked(d.get(), 0));
        save_settings(d.get());
        EXPECT_EQ(update_row(QStringLiteral("report\\a.rmf")).at(4).toString(), QStringLiteral("Y"));
        EXPECT_EQ(update_row(QStringLiteral("report\\b.rmf")).at(4).toString(), QStringLiteral("N"));
        d->close();
    }

    auto d = open_shown();
    ASSERT_EQ(d->dbc_view.recordCount(), 2);
    EXPECT_TRUE(box_ticked(d.get(), 0));
    EXPECT_FALSE(box_ticked(d.get(), 1));
    // The excluded a.rmf is shown with its tick but is no longer among the files to upgrade.
    ASSERT_EQ(d->update_list.size(), 1);
    EXPECT_EQ(update_entry::name_of(d->update_list.at(0)), QStringLiteral("report\\b.rmf"));
    // Saving writes what the dialog shows for the files. If a.rmf had been loaded without its
    // tick, this second save would set it back to "N".
    click_box(d.get(), 1);
    save_settings(d.get());
    EXPECT_EQ(update_row(QStringLiteral("report\\a.rmf")).at(4).toString(), QStringLiteral("Y"));
    EXPECT_EQ(update_row(QStringLiteral("report\\b.rmf")).at(4).toString(), QStringLiteral("Y"));
    EXPECT_EQ(texts(Kind::Error), QStringList());
}

// Esc (or the window's close) does not throw away a backup point that is not
// saved yet: the dialog stays, with the warning it gives when the page is
// left; once the point is saved Esc closes it. As a user: the page's tab,
// "+", the name's cell clicked and typed into, Enter, Esc.
TEST_F(UpgradeTest, EscKeepsTheDialogWhileABackupPointIsNotSaved)
{
    set_list(QString());
    start_server();
    auto d = open_dialog();
    d->resize(1000, 600);
    QApplication::setActiveWindow(d.get());
    QApplication::processEvents();
    // Sends the key to the focused widget only if that lies inside the dialog, and otherwise to
    // the dialog itself. This also covers having no focus widget at all, for example after a cell
    // editor was closed.
    auto key = [&](Qt::Key k) {
        QWidget* to = QApplication::focusWidget();
        QTest::keyClick(to && d->isAncestorOf(to) ? to : d.get(), k);
        QApplication::processEvents();
    };
    const BackupPage page = backup_page(d.get());
    ASSERT_EQ(d->PageControl1->currentWidget(), d->ts_bak);
    QPushButton* const add = page.add;
    QPushButton* const post = page.post;
    ASSERT_TRUE(add && post);
    add_point_and_click_its_name(d.get(), add);
    for (const char ch : QByteArray("bk"))
        QTest::keyClick(QApplication::focusWidget(), ch);
    key(Qt::Key_Return);
    // The first Esc may only close a cell's editor; the second reaches the
    // dialog.
    key(Qt::Key_Escape);
    if (d->isVisible())
        key(Qt::Key_Escape);
    EXPECT_TRUE(d->isVisible());
    // Exactly one warning is expected although Esc may have been pressed twice, so an Esc that
    // only closes a cell editor must not warn.
    EXPECT_EQ(texts(Kind::Warning), QStringList{QStringLiteral("请先保存或撤销更改!")});

    // The window's own close the same.
    messages.clear();
    if (d->isVisible())
        d->close();
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(texts(Kind::Warning), QStringList{QStringLiteral("请先保存或撤销更改!")});

    ASSERT_TRUE(d->isVisible());
    // Once the point is stored nothing is pending, and the same Esc closes the dialog without a
    // warning.
    QTest::mouseClick(post, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(dm->morvi_sys.scalar(QStringLiteral("SELECT BAK_NM FROM P_SYS_UPBAKM WHERE SYS_ID = 5")).toString(),
              QStringLiteral("bk"));
    messages.clear();
    key(Qt::Key_Escape);
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(texts(Kind::Warning), QStringList());
}

// A new backup point takes a number after the highest one, also when an
// earlier point was deleted: points 1, 2 and 3, the second clicked, "-" and
// "✓" clicked, then "+", a name typed, "✓".
TEST_F(UpgradeTest, ANewBackupPointAfterADeletedOneTakesAFreeNumber)
{
    for (int v = 1; v <= 3; ++v)
        dm->morvi_sys.execute(QStringLiteral("INSERT INTO P_SYS_UPBAKM (SYS_ID, BAK_VER, BAK_NM) VALUES (5, :v, :n)"),
                              testsupport::params({{"v", v}, {"n", QStringLiteral("point %1").arg(v)}}));
    set_list(QString());
    start_server();
    auto d = open_dialog();
    d->resize(1000, 600);
    QApplication::setActiveWindow(d.get());
    QApplication::processEvents();
    const BackupPage page = backup_page(d.get());
    ASSERT_EQ(d->PageControl1->currentWidget(), d->ts_bak);
    QPushButton* const add = page.add;
    QPushButton* const remove = page.remove;
    QPushButton* const post = page.post;
    ASSERT_TRUE(add && remove && post);
    QTableView* t = d->cxGrid2->tableView();
    auto click = [&](const QModelIndex& i) {
        t->scrollTo(i);
        QTest::mouseClick(t->viewport(), Qt::LeftButton, Qt::NoModifier, t->visualRect(i).center());
        QApplication::processEvents();
        testsupport::wait_past_double_click();
    };
    // The row is looked up by the version shown in column 1, so the test does not depend on how
    // the grid sorts the points.
    int second = -1;
    for (int r = 0; r < d->cxGrid2->model()->rowCount(); ++r)
        if (d->cxGrid2->model()->index(r, 1).data().toString() == QStringLiteral("2"))
            second = r;
    ASSERT_GE(second, 0);
    // A click in a shown-only cell makes the row current without opening an editor, so "-" applies
    // to the whole point.
    click(d->cxGrid2->model()->index(second, 3)); // 备份日期, shown only
    QTest::mouseClick(remove, Qt::LeftButton);
    QApplication::processEvents();
    // The deletion reaches the database with this click; the count of 2 confirms it before the new
    // point is added.
    QTest::mouseClick(post, Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_EQ(dm->morvi_sys.scalar(QStringLiteral("SELECT COUNT(*) FROM P_SYS_UPBAKM WHERE SYS_ID = 5")).toInt(), 2);

    QTest::mouseClick(add, Qt::LeftButton);
    QApplication::processEvents();
    testsupport::wait_past_double_click();
    ASSERT_EQ(d->dbc_bak.state(), rv::DatasetState::Insert);
    // The new row is recognised by its empty name, since the stored points all have one.
    int fresh = -1;
    for (int r = 0; r < d->cxGrid2->model()->rowCount(); ++r)
        if (d->cxGrid2->model()->index(r, 2).data().toString().isEmpty())
            fresh = r;
    ASSERT_GE(fresh, 0);
    click(d->cxGrid2->model()->index(fresh, 2)); // 备份名称
    for (const char ch : QByteArray("new"))
        QTest::keyClick(QApplication::focusWidget(), ch);
    QTest::mouseClick(post, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(texts(Kind::Error), QStringList());
    // Points 1 and 3 are left. Counting the rows and adding one would give 3, which is taken;
    // going on from the highest number gives 4. The check after this one makes sure that point 3
    // was not overwritten.
    EXPECT_EQ(dm->morvi_sys.scalar(QStringLiteral("SELECT BAK_NM FROM P_SYS_UPBAKM WHERE SYS_ID = 5 AND BAK_VER = 4"))
                  .toString(),
              QStringLiteral("new"));
    EXPECT_EQ(dm->morvi_sys.scalar(QStringLiteral("SELECT BAK_NM FROM P_SYS_UPBAKM WHERE SYS_ID = 5 AND BAK_VER = 3"))
                  .toString(),
              QStringLiteral("point 3"));
}

// A restore takes the backup point the user picked on "备份": the mode
// "还原" clicked, the page's tab, a point that is not the first row clicked,
// back to "列表", "升级".
TEST_F(UpgradeTest, RestoreTakesThePointPickedOnTheBackupPage)
{
    add_update_row(5, QStringLiteral("report\\e.rmf"), "current", 3);
    // Both points hold the same file with different content, "backed up 1" and "backed up 2", so
    // the restored bytes tell which point was used.
    for (int v = 1; v <= 2; ++v) {
        dm->morvi_sys.execute(QStringLiteral("INSERT INTO P_SYS_UPBAKM (SYS_ID, BAK_VER, BAK_NM) VALUES (5, :v, :n)"),
                              testsupport::params({{"v", v}, {"n", QStringLiteral("point %1").arg(v)}}));
        dm->morvi_sys.execute(QStringLiteral("INSERT INTO P_SYS_UPBAK (SYS_ID, BAK_VER, FILE_NAME, FILE_DATA, "
                                             "FILE_VER2) VALUES (5, :v, 'report\\e.rmf', :d, 2)"),
                              testsupport::params({{"v", v}, {"d", QStringLiteral("backed up %1").arg(v).toUtf8()}}));
    }
    set_list(QString());
    start_server();
    auto d = open_dialog();
    d->resize(1000, 600);
    QApplication::setActiveWindow(d.get());
    QApplication::processEvents();
    QTest::mouseClick(d->rb_mode[TF_update_new::mode_restore], Qt::LeftButton);
    QApplication::processEvents();
    testsupport::wait_past_double_click();
    ASSERT_EQ(d->update_mode, TF_update_new::mode_restore);
    QTabBar* tabs = d->PageControl1->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(1).center());
    QApplication::processEvents();
    ASSERT_EQ(d->PageControl1->currentWidget(), d->ts_bak);
    ASSERT_EQ(d->cxGrid2->model()->rowCount(), 2);
    QTableView* t = d->cxGrid2->tableView();
    // Row 1 is picked because the first row could be current without a click. Its version is read
    // from the grid, so the expected values hold whichever way the points are sorted.
    const QModelIndex picked = d->cxGrid2->model()->index(1, 3); // 备份日期, shown only
    const QString picked_ver = d->cxGrid2->model()->index(1, 1).data().toString();
    QTest::mouseClick(t->viewport(), Qt::LeftButton, Qt::NoModifier, t->visualRect(picked).center());
    QApplication::processEvents();
    testsupport::wait_past_double_click();
    QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(0).center());
    QApplication::processEvents();
    ASSERT_EQ(d->PageControl1->currentWidget(), d->ts_list);
    // Going back to the list page has to build the list from the picked point; its version stands
    // behind the name.
    EXPECT_EQ(d->update_list, QStringList{QStringLiteral("report\\e.rmf=") + picked_ver});

    QTest::mouseClick(d->btn_update, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(texts(Kind::Information), QStringList{QStringLiteral("更新成功,请重新登陆!")})
        << texts(Kind::Error).join(u'|').toStdString();
    EXPECT_EQ(update_row(QStringLiteral("report\\e.rmf")).at(0).toByteArray(),
              QStringLiteral("backed up %1").arg(picked_ver).toUtf8());
}

// Two clients had the dialog open with the same script pending: the one that
// runs second finds it already run by the first and does not run it again,
// whether the script is new or an earlier version of it ran before. As the
// users do: "升级" clicked in one dialog, then in the other.
TEST_F(UpgradeTest, AScriptRunByAnotherClientMeanwhileIsNotRunAgain)
{
    // The script adds 1 instead of setting a value, so a second execution would show as 2.
    put_file(QStringLiteral("sql\\inc.sql"), "update t_up set v=v+1 where id=1;\n");
    set_list(QStringLiteral("sql\\inc.sql=3"));
    start_server();
    const struct {
        const char* what;
        bool ran_before;
    } cases[] = {{"a script new to the installation", false}, {"a new version of a script run before", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both databases go back to the start for each case: without a recorded script the first
        // dialog sees a new one, and with version 2 recorded it sees an update to 3.
        dm->morvi_sys.execute(QStringLiteral("DELETE FROM P_SYS_UPDATE"));
        dm->morvi_erp.execute(QStringLiteral("UPDATE T_UP SET V = 0"));
        if (c.ran_before)
            add_update_row(5, QStringLiteral("sql\\inc.sql"), "update t_up set v=v+1 where id=1;\n", 2);
        messages.clear();
        // Both dialogs load their lists before either one runs, so the second goes on believing
        // that the script is pending.
        auto first = open_dialog();
        auto second = open_dialog();
        ASSERT_EQ(first->update_list.size(), 1);
        ASSERT_EQ(second->update_list.size(), 1);
        QTest::mouseClick(first->btn_update, Qt::LeftButton);
        QApplication::processEvents();
        EXPECT_EQ(t_up(1), 1);
        messages.clear();
        QTest::mouseClick(second->btn_update, Qt::LeftButton);
        QApplication::processEvents();
        // The second run leaves V at 1 but still counts as a success: it reports no error, removes
        // its entry and leaves no transaction open on either database.
        EXPECT_EQ(t_up(1), 1);
        EXPECT_EQ(texts(Kind::Error), QStringList());
        EXPECT_EQ(texts(Kind::Information), QStringList{QStringLiteral("更新成功,请重新登陆!")});
        EXPECT_EQ(update_row(QStringLiteral("sql\\inc.sql")).value(3).toInt(), 3);
        EXPECT_TRUE(second->update_list.isEmpty());
        EXPECT_FALSE(dm->morvi_sys.inTransaction());
        EXPECT_FALSE(dm->morvi_erp.inTransaction());
    }
}

// A backup point's name typed longer than its column holds, in Chinese as an
// input method gives it: the cell refuses it in the field's words and the
// new point stays to be put right (the write failed and cancelled the new
// point along with it); shortened, it is saved. As a user: "+", the name's
// cell clicked, the name typed, "✓", Backspace, "✓".
TEST_F(UpgradeTest, ALongBackupPointNameIsRefusedAtItsCellAndThePointKept)
{
    set_list(QString());
    start_server();
    auto d = open_dialog();
    d->resize(1000, 600);
    QApplication::setActiveWindow(d.get());
    QApplication::processEvents();
    const BackupPage page = backup_page(d.get());
    ASSERT_EQ(d->PageControl1->currentWidget(), d->ts_bak);
    QPushButton* const add = page.add;
    QPushButton* const post = page.post;
    ASSERT_TRUE(add && post);
    add_point_and_click_its_name(d.get(), add);
    // Each round adds the four characters and the current length, so the text does not simply
    // repeat. The length grows 0, 5, 10, 16 and so on in steps of 6 up to 100, and one last round
    // adds 7, which gives 107 characters, over the limit of 100.
    QString long_name;
    while (long_name.size() < 101)
        long_name += QStringLiteral("备份名称") + QString::number(long_name.size());
    // As a Chinese input method gives it: each character committed.
    for (const QChar c : long_name) {
        // Chinese characters have no key of their own to simulate, so each one arrives as a commit
        // event. The focus widget is asked for each time, since the first commit can open the
        // cell's editor.
        QInputMethodEvent commit;
        commit.setCommitString(QString(c));
        QApplication::sendEvent(QApplication::focusWidget(), &commit);
    }
    QApplication::processEvents();
    QTest::mouseClick(post, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(texts(Kind::Error), QStringList{QStringLiteral("【备份名称】的长度不能超过 100 个字符!")});
    // The dataset is still inserting and the table has no row, so the point was neither written
    // nor thrown away.
    EXPECT_EQ(d->dbc_bak.state(), rv::DatasetState::Insert);
    EXPECT_EQ(dm->morvi_sys.scalar(QStringLiteral("SELECT COUNT(*) FROM P_SYS_UPBAKM")).toInt(), 0);

    // Put right in the cell, which still holds what was typed.
    messages.clear();
    QWidget* editor = QApplication::focusWidget();
    ASSERT_NE(editor, nullptr);
    // End puts the cursor behind the last character, so that Backspace removes from the end. The
    // loop runs from 100 to 106 and takes away the 7 characters too many.
    QTest::keyClick(editor, Qt::Key_End);
    for (int i = 100; i < long_name.size(); ++i)
        QTest::keyClick(editor, Qt::Key_Backspace);
    QTest::mouseClick(post, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(texts(Kind::Error), QStringList());
    EXPECT_EQ(dm->morvi_sys.scalar(QStringLiteral("SELECT BAK_NM FROM P_SYS_UPBAKM WHERE SYS_ID = 5")).toString(),
              long_name.left(100));
}

// Clicking a point's name to pick it, and then the other page, changes
// nothing: the page changes without a warning, and Esc closes the dialog.
TEST_F(UpgradeTest, PickingAPointByItsNameLeavesNothingUnsaved)
{
    dm->morvi_sys.execute(QStringLiteral("INSERT INTO P_SYS_UPBAKM (SYS_ID, BAK_VER, BAK_NM) VALUES (5, 1, 'one')"));
    dm->morvi_sys.execute(QStringLiteral("INSERT INTO P_SYS_UPBAKM (SYS_ID, BAK_VER, BAK_NM) VALUES (5, 2, 'two')"));
    set_list(QString());
    start_server();
    auto d = open_dialog();
    d->resize(1000, 600);
    QApplication::setActiveWindow(d.get());
    QApplication::processEvents();
    QTabBar* tabs = d->PageControl1->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(1).center());
    QApplication::processEvents();
    ASSERT_EQ(d->PageControl1->currentWidget(), d->ts_bak);
    QTableView* t = d->cxGrid2->tableView();
    // Clicks row 1 twice and then row 0. The waits keep the two clicks on the same cell from being
    // a double click, yet the second may still open the name's editor; neither that nor moving on
    // to the other row may count as a change.
    for (int row : {1, 1, 0}) {
        QTest::mouseClick(t->viewport(), Qt::LeftButton, Qt::NoModifier,
                          t->visualRect(d->cxGrid2->model()->index(row, 2)).center());
        QApplication::processEvents();
        testsupport::wait_past_double_click();
    }
    QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(0).center());
    QApplication::processEvents();
    EXPECT_EQ(d->PageControl1->currentWidget(), d->ts_list);
    EXPECT_EQ(texts(Kind::Warning), QStringList());
    QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(1).center());
    QApplication::processEvents();
    // A single Esc has to be enough, with no cell editor left open from the clicks before that
    // would take the key for itself.
    QWidget* to = QApplication::focusWidget();
    QTest::keyClick(to && d->isAncestorOf(to) ? to : d.get(), Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(texts(Kind::Warning), QStringList());
}

} // namespace
