// The program's own start-up, in a process of its own, on installations whose
// databases are not where they should be: the demo on a Firebird server
// started by scripts/server-demo.sh (logged in through the server; a server
// that cannot be reached, a wrong password and an unknown alias open the
// connection settings), and a mail database that cannot be opened (no box at
// login; the mail page says that the mail is unavailable).

#include "demo_child.h"
#include "server_demo.h"
#include "support/clicks.h"
#include "support/db.h"
#include "support/log_widths.h"
#include "support/moved_away.h"
#include "support/schema_db.h"

#include "shell/mail_server.h"
#include "shell/main_window.h"
#include "shell/navigate.h"
#include "shell/toolbar.h"

#include "dataform/dbchild.h"
#include "platform/grid/grid_view.h"

#include "core/config.h"
#include "core/db_helpers.h"
#include "core/dm_data.h"
#include "core/globals.h"
#include "core/oplog.h"
#include "core/login_dialog.h"
#include "core/main_window_seam.h"
#include "platform/sys/error.h"
#include "platform/sys/ini_file.h"
#include "tools/mailpost/mail_poster.h"
#include "tools/mkdemo/demo_builder.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QScopeGuard>
#include <QLineEdit>
#include <QMenuBar>
#include <QNetworkInterface>
#include <QTableView>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolBox>
#include <QToolButton>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <climits>
#include <csignal>
#include <pwd.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace serverdemo {

const char* const mail_env = "RV_SERVER_TEST_MAIL";
// Who the session logs in as ("<user>\n<password>"; none: admin).
const char* const login_env = "RV_SERVER_TEST_LOGIN";
const QString mail_unavailable = QStringLiteral("邮件数据库无法连接,邮件功能暂不可用!");

using demochild::say;

// Clicks the navigation panel's page button with the caption.
bool click_outlook_page(TF_main* main, const QString& caption)
{
    auto* pages = main->findChild<QToolBox*>(QStringLiteral("ol_list"));
    if (!pages)
        return false;
    for (QAbstractButton* b : pages->findChildren<QAbstractButton*>())
        if (b->text() == caption && b->isVisible()) {
            QTest::mouseClick(b, Qt::LeftButton);
            return true;
        }
    return false;
}

void run_client_session(const std::function<void(TF_main*)>& session, const ClientLogin& as)
{
    const QString folder = qEnvironmentVariable(client_env);
    ASSERT_FALSE(folder.isEmpty());
    demochild::install_program_layers();
    // A login refused leaves the dialog open for another try: the session
    // says so and closes it, and the program ends as a user's 取消 ends it.
    demochild::say_boxes(as.confirmed, [](const QString& said) {
        if (said != QStringLiteral("密码不正确!"))
            return;
        QTimer::singleShot(0, qApp, [] {
            if (TF_login* login = testsupport::login_shown()) {
                say(QStringLiteral("login refused"));
                login->reject();
            }
        });
    });
    if (session)
        demochild::run_session_on_main_window(session);
    demochild::log_in_when_asked(as.user, as.password);
    const int code = demochild::run_program(folder);
    say(QStringLiteral("ended %1").arg(code));
}

void run_order_session(const std::function<void(TF_main*, TF_dbchild*)>& body, const ClientLogin& as)
{
    run_client_session(
        [body](TF_main* main) {
            if (TF_dbchild* f = open_order_form(main))
                body(main, f);
            QApplication::exit(0);
        },
        as);
}

// The session, in a process of its own: logs in as admin when the login asks;
// in the main window it names the databases it is attached to and, when
// asked, opens the mail page; the connection settings are named and closed.
TEST(DISABLED_ServerDemoChild, Session)
{
    set_message_loop_hook([](QWidget* w) -> int {
        if (auto* login = qobject_cast<TF_login*>(w)) {
            say(login->pgctrl_P->isTabVisible(0) ? QStringLiteral("login")
                                                 : QStringLiteral("connection settings ")
                                                       + login->pgctrl_P->tabText(login->pgctrl_P->currentIndex()));
            return 0;
        }
        auto* main = qobject_cast<TF_main*>(w);
        if (!main)
            return 0;
        main->show();
        say(QStringLiteral("main window"));
        say(QStringLiteral("sys ") + Dm_Data->morvi_sys.database());
        say(QStringLiteral("log ") + Dm_Data->morvi_log.database());
        say(QStringLiteral("erp ") + Dm_Data->morvi_erp.database());
        QTimer::singleShot(0, main, [main] {
            if (qEnvironmentVariable(mail_env) == QStringLiteral("1")) {
                say(QStringLiteral("mail page"));
                if (!click_outlook_page(main, QStringLiteral("邮件管理")))
                    say(QStringLiteral("no mail page"));
                QTest::qWait(50);
            }
            QApplication::exit(0);
        });
        return QApplication::exec();
    });
    ClientLogin as;
    if (const QStringList login = qEnvironmentVariable(login_env).split(u'\n'); login.size() == 2) {
        as.user = login[0];
        as.password = login[1];
    }
    run_client_session({}, as);
}

// A child session of this program, the disabled test named, started on the
// client installation with the environment's further entries.
void start_client_session(QProcess& p, const QString& folder, const QString& test,
                          const QList<std::pair<const char*, QString>>& env_entries = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(client_env), folder);
    for (const auto& [name, value] : env_entries)
        env.insert(QString::fromLatin1(name), value);
    demochild::start(p, env, test);
}

// The output lines of a started client session once it ended, with how it
// ended when not cleanly; none (and said) when it did not end within the
// bound. A session waits on the server and on other clients too, whose work
// is not its own: the bound without work is generous.
QStringList client_session_output(QProcess& p, const QString& what, qint64 still_ms = 300000)
{
    if (const testsupport::Waited w = testsupport::wait_bounded(p, what, {120000, still_ms}); !w.ended) {
        ADD_FAILURE() << "the session did not end: " << w.failure.toStdString();
        return {};
    }
    QStringList out = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        out << QStringLiteral("exit %1: ").arg(p.exitCode()) + QString::fromUtf8(p.readAllStandardError());
    return out;
}

// Runs the child session on the installation; its output lines.
QStringList run_session(const QString& folder, bool open_mail)
{
    QProcess p;
    start_client_session(p, folder, QStringLiteral("DISABLED_ServerDemoChild.Session"),
                         {{mail_env, open_mail ? QStringLiteral("1") : QStringLiteral("0")}});
    return client_session_output(p, QStringLiteral("a client session"));
}

// The child session logging in as the user with the password; its output
// lines ("login refused" when the login stayed open after 登陆).
QStringList run_session_as(const QString& folder, const QString& user, const QString& password)
{
    QProcess p;
    start_client_session(p, folder, QStringLiteral("DISABLED_ServerDemoChild.Session"),
                         {{mail_env, QStringLiteral("0")}, {login_env, user + u'\n' + password}});
    return client_session_output(p, QStringLiteral("a client session as ") + user);
}

std::string text(const QStringList& lines)
{
    return lines.join(u'\n').toStdString();
}

QStringList boxes(const QStringList& lines)
{
    QStringList out;
    for (const QString& l : lines)
        if (l.startsWith(QStringLiteral("box ")))
            out << l.mid(4);
    return out;
}

TEST(MailAtLogin, MailDatabaseThatCannotBeOpenedShowsNoBoxAtLoginAndTheMailPageSaysSo)
{
    QTemporaryDir dir;
    const QString folder = demochild::build_demo(dir.filePath(QStringLiteral("demo")));
    {
        auto sys = testsupport::open_db(QDir(folder).filePath(QStringLiteral("db/rv_sys.fdb")));
        sys->execute(QStringLiteral("UPDATE P_SYS_PERPTY SET EMAIL_SERVER_DB = 'db/missing.fdb' "
                                    "WHERE OPEN_EMAIL_SERVER = 'Y'"));
    }

    const QStringList out = run_session(folder, true);
    const qsizetype opened = out.indexOf(QStringLiteral("mail page"));
    ASSERT_GE(opened, 0) << text(out);
    EXPECT_TRUE(out.contains(QStringLiteral("main window"))) << text(out);
    EXPECT_TRUE(boxes(out.mid(0, opened)).isEmpty()) << text(out);
    EXPECT_EQ(boxes(out.mid(opened)), QStringList{mail_unavailable}) << text(out);
    EXPECT_TRUE(out.contains(QStringLiteral("ended 0"))) << text(out);
}

TEST(ServerDemoTest, ClientLogsInThroughTheServerAndBadSettingsOpenTheConnectionSettings)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("server-demo"));
    ServerDemo running(folder);
    const int port = start_server_demo(folder);
    ASSERT_GT(port, 0);
    const QString server = QStringLiteral("127.0.0.1/%1:").arg(port);
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/client1/db"))) << "the clients hold no databases";

    // The first client logs in through the server, with no box on the way.
    const QString client1 = folder + QStringLiteral("/client1");
    QStringList out = run_session(client1);
    EXPECT_TRUE(out.contains(QStringLiteral("main window"))) << text(out);
    EXPECT_TRUE(out.contains(QStringLiteral("sys ") + server + QStringLiteral("rv_sys"))) << text(out);
    EXPECT_TRUE(out.contains(QStringLiteral("log ") + server + QStringLiteral("rv_log"))) << text(out);
    EXPECT_TRUE(out.contains(QStringLiteral("erp ") + server + QStringLiteral("001"))) << text(out);
    EXPECT_TRUE(boxes(out).isEmpty()) << text(out);
    // The plain password the command wrote is enciphered by that first start.
    const rv::IniFile ini1(client1 + QStringLiteral("/ini/sys.ini"));
    EXPECT_EQ(ini1.readString(QStringLiteral("SYS"), QStringLiteral("IS_JM"), QString()), QStringLiteral("Y"));

    // The second client (never started: its password still in plain text),
    // its settings spoilt one at a time: the start-up says what failed and
    // opens only the connection settings.
    const QString client2 = folder + QStringLiteral("/client2");
    const QString ini2_path = client2 + QStringLiteral("/ini/sys.ini");
    QFile original_file(ini2_path);
    ASSERT_TRUE(original_file.open(QIODevice::ReadOnly));
    const QByteArray original = original_file.readAll();
    original_file.close();
    struct Case {
        const char* what;
        const char* key;
        QString value;
    };
    const QList<Case> cases = {
        {"a server that cannot be reached", "server_port", QString::number(free_port())},
        {"a wrong database password", "DBUSER_PWD", QStringLiteral("wrong-password")},
        {"an unknown alias", "DATABASE_NAME", QStringLiteral("no_such_alias")},
    };
    for (const Case& c : cases) {
        {
            QFile f(ini2_path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(original);
        }
        rv::IniFile(ini2_path).writeString(QStringLiteral("SYS"), QString::fromLatin1(c.key), c.value);
        out = run_session(client2);
        EXPECT_FALSE(out.contains(QStringLiteral("main window"))) << c.what << "\n" << text(out);
        EXPECT_TRUE(out.contains(QStringLiteral("connection settings 连接设置"))) << c.what << "\n" << text(out);
        const QStringList shown = boxes(out);
        ASSERT_EQ(shown.size(), 1) << c.what << "\n" << text(out);
        EXPECT_TRUE(shown.first().startsWith(QStringLiteral("连接错误:"))) << c.what << "\n" << text(out);
    }
}

// rv_mailpost with the environment's password, the mail database named as the
// clients' mail settings name it; its exit code and what it printed.
int post_mail(const QString& database, const QString& password, const QString& title, QString& output)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("RV_DB_PASSWORD"), password);
    const testsupport::Ran r = testsupport::run_bounded(
        QCoreApplication::applicationDirPath() + QStringLiteral("/rv_mailpost"),
        {QStringLiteral("--database"), database, QStringLiteral("--from"), QStringLiteral("admin"),
         QStringLiteral("--to"), QStringLiteral("demo"), QStringLiteral("--title"), title},
        QStringLiteral("rv_mailpost"), {120000, 300000}, {}, env);
    output = r.ended ? r.out + r.err : r.failure;
    return r.ended ? r.exit_code : -1;
}

// A mail is put into the mail database on the server, while the clients may
// be logged in, by its alias and with the password from the environment; a
// wrong password puts nothing there.
TEST(ServerDemoTest, MailPosterReachesTheMailDatabaseOnTheServer)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("server-demo"));
    ServerDemo running(folder);
    const int port = start_server_demo(folder);
    ASSERT_GT(port, 0);
    QFile password_file(folder + QStringLiteral("/server/sysdba.password"));
    ASSERT_TRUE(password_file.open(QIODevice::ReadOnly));
    const QString password = QString::fromUtf8(password_file.readAll()).trimmed();
    const QString mail_db = QStringLiteral("127.0.0.1/%1:rv_mail").arg(port);

    QString output;
    EXPECT_NE(post_mail(mail_db, QStringLiteral("wrong-password"), QStringLiteral("REFUSED"), output), 0)
        << output.toStdString();
    ASSERT_EQ(post_mail(mail_db, password, QStringLiteral("POSTED"), output), 0) << output.toStdString();
    EXPECT_TRUE(output.startsWith(QStringLiteral("已写入邮件"))) << output.toStdString();

    rv::db::Connection db;
    db.setDatabase(mail_db);
    db.setUser(QStringLiteral("SYSDBA"));
    db.setPassword(password);
    db.open();
    rv::db::Statement st(&db);
    st.setSql(QStringLiteral("SELECT TRIM(E.EMAIL_TITLE), TRIM(E.USER_NO), TRIM(U.USER_NO), U.IS_REC FROM EMAIL E "
                             "JOIN EMAIL_USERS U ON U.EMAIL_ID = E.EMAIL_ID"));
    st.execute();
    QStringList rows;
    while (st.fetch())
        rows << QStringList{st.stringValue(0), st.stringValue(1), st.stringValue(2), st.stringValue(3).trimmed()}.join(
            u' ');
    st.close();
    db.close();
    // Waiting for demo, not yet fetched; nothing of the refused one.
    EXPECT_EQ(rows, QStringList{QStringLiteral("POSTED admin demo N")});
}

QString file_text(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// A connection to a database of the server as the user; what the server
// answered when it refused, empty when it opened.
QString refusal(const QString& database, const QString& user, const QString& password)
{
    rv::db::Connection db;
    db.setDatabase(database);
    db.setUser(user);
    db.setPassword(password);
    try {
        db.open();
        db.scalar(QStringLiteral("SELECT 1 FROM RDB$DATABASE"));
    } catch (const std::exception& e) {
        return rv::error_text(e);
    }
    db.close();
    return QString();
}

// The clients hold a database user of their own, not SYSDBA's password; that
// user opens the four databases by their aliases and nothing else of the
// server, the security database least of all. Each client is an
// installation of its own.
TEST(ServerDemoTest, ClientsHoldAUserOfTheirOwnThatOpensTheFourAliasesOnly)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("server-demo"));
    ServerDemo running(folder);
    const int port = start_server_demo(folder);
    ASSERT_GT(port, 0);
    const QString sysdba_password = file_text(folder + QStringLiteral("/server/sysdba.password")).trimmed();
    ASSERT_FALSE(sysdba_password.isEmpty());
    // Before any client starts, its password is still the plain one.
    const QString client1 = folder + QStringLiteral("/client1");
    const QString client2 = folder + QStringLiteral("/client2");
    const rv::IniFile ini2(client2 + QStringLiteral("/ini/sys.ini"));
    const QString user = ini2.readString(QStringLiteral("SYS"), QStringLiteral("DBUSER_NO"), QString());
    const QString password = ini2.readString(QStringLiteral("SYS"), QStringLiteral("DBUSER_PWD"), QString());
    ASSERT_EQ(ini2.readString(QStringLiteral("SYS"), QStringLiteral("IS_JM"), QString()), QStringLiteral("N"));
    EXPECT_FALSE(user.isEmpty());
    EXPECT_NE(user.toUpper(), QStringLiteral("SYSDBA"));
    EXPECT_NE(password, sysdba_password);
    for (const QString& client : {client1, client2}) {
        QDirIterator files(client, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
            EXPECT_FALSE(f.readAll().contains(sysdba_password.toLatin1())) << path.toStdString();
        }
    }

    // Each client its own installation identifier.
    const QString id1 =
        rv::IniFile(client1 + QStringLiteral("/ini/sys.ini")).readString(QStringLiteral("UPDATE"), QStringLiteral("install_id"), QString());
    const QString id2 = ini2.readString(QStringLiteral("UPDATE"), QStringLiteral("install_id"), QString());
    EXPECT_FALSE(id1.isEmpty());
    EXPECT_FALSE(id2.isEmpty());
    EXPECT_NE(id1, id2);

    const QString server = QStringLiteral("127.0.0.1/%1:").arg(port);
    const QString srv = folder + QStringLiteral("/server/");
    for (const char* alias : {"rv_sys", "rv_log", "001", "rv_mail"})
        EXPECT_EQ(refusal(server + QString::fromLatin1(alias), user, password), QString()) << alias;
    struct Refused {
        const char* what;
        QString database;
        bool to_sysdba; // SYSDBA is refused as well
    };
    const QList<Refused> refused = {
        {"the security database by its alias", server + QStringLiteral("security.db"), false},
        {"the security database by its path", server + srv + QStringLiteral("security3.fdb"), false},
        {"the security database by its name", server + QStringLiteral("security3.fdb"), false},
        {"the aliases' security database by its alias", server + QStringLiteral("rv_clients"), false},
        {"the aliases' security database by its path", server + srv + QStringLiteral("clients.fdb"), false},
        {"the business database by its path", server + srv + QStringLiteral("db/001.fdb"), true},
        {"the system database by its path", server + srv + QStringLiteral("db/rv_sys.fdb"), true},
    };
    for (const Refused& r : refused) {
        EXPECT_NE(refusal(r.database, user, password), QString()) << r.what;
        // Nor does SYSDBA reach a database by its path.
        if (r.to_sysdba) {
            EXPECT_NE(refusal(r.database, QStringLiteral("SYSDBA"), sysdba_password), QString()) << r.what;
        }
    }
    // The tools that manage the server keep SYSDBA.
    EXPECT_EQ(refusal(server + QStringLiteral("001"), QStringLiteral("SYSDBA"), sysdba_password), QString());

    // The client's user manages no users, not even itself.
    {
        rv::db::Connection db;
        db.setDatabase(server + QStringLiteral("001"));
        db.setUser(user);
        db.setPassword(password);
        db.open();
        EXPECT_ANY_THROW(db.execute(QStringLiteral("CREATE USER RV_INTRUDER PASSWORD 'x'")));
        EXPECT_ANY_THROW(db.execute(QStringLiteral("ALTER USER ") + user + QStringLiteral(" PASSWORD 'x'")));
        db.close();
    }
    EXPECT_EQ(refusal(server + QStringLiteral("001"), user, password), QString()) << "the password is unchanged";

    // The program logs in as that user.
    const QStringList out = run_session(client2);
    EXPECT_TRUE(out.contains(QStringLiteral("main window"))) << text(out);
    EXPECT_TRUE(boxes(out).isEmpty()) << text(out);
}

// The log's detail rows of every width, and past them, reach the server's log
// database whole and exact, each set of rows at one call: on their way the
// block's input message (some 57 KB at the widest) goes through the remote
// protocol, whose limits the embedded engine never meets. The data module's
// log connection is made as a client's start-up makes it, from the client's
// own settings and as the clients' database user.
TEST(ServerDemoTest, LogDetailRowsOfEveryWidthReachTheServersLogWholeAndExact)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("server-demo"));
    ServerDemo running(folder);
    const int port = start_server_demo(folder);
    ASSERT_GT(port, 0);

    globals_init();
    ASSERT_NE(dm_data_create(), nullptr);
    const auto end = qScopeGuard([] {
        dm_data_free();
        globals_free();
    });
    init_paths(folder + QStringLiteral("/client1"));
    read_sys_config();
    ASSERT_EQ(connect_system_databases(sys_db_host, sys_db_name, log_db_name, erp_db_user, erp_db_pwd, cfg_server_port),
              QString());
    rv::db::Connection& log_db = Dm_Data->morvi_log;
    ASSERT_EQ(log_db.database(), QStringLiteral("127.0.0.1/%1:rv_log").arg(port));
    EXPECT_EQ(log_db.user(), cfg_dbuser_no);
    ASSERT_NE(log_db.user().toUpper(), QStringLiteral("SYSDBA")) << "a client logs as the clients' user";

    cur_user_no = QStringLiteral("admin");
    cur_user_nm = QStringLiteral("管理员");
    cur_log_level = 3;
    Ttable_property_base table;
    testsupport::log_every_width_and_read_back(Dm_Data->part<TDm_log>(), log_db, table);
}

// This machine's first address other than the loopback one (IPv4); empty
// when it has none.
QString machine_address()
{
    for (const QHostAddress& a : QNetworkInterface::allAddresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
            return a.toString();
    return QString();
}

// A file of the test's, readable by its owner alone, holding the text.
QString private_file(const QString& path, const QString& text)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(text.toUtf8() + '\n') <= 0)
        return QString();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return path;
}

// A site's own server, laid out as the README tells a site: the script's
// site command with a folder and a database user of the site's own, the
// password from a file (never the command line), started by root as CI and
// a site's administrator start it. The server runs as the firebird user with
// the site's settings (its aliases with their own security database,
// DatabaseAccess = None, the preload, both security databases closed to all
// but SYSDBA and the engine itself); the site's user logs in on every alias,
// never on a security database. It listens on every address, and a client
// logs in through this machine's own address as the site's other machines
// would (the server listened on 127.0.0.1 alone, and every start wrote that
// over the site's choice); an address the site then names in firebird.conf
// is kept by the next start. (The engine run as firebird ended at once: its
// own look-up in the security database was turned away by the connect
// trigger.)
TEST(ServerSites, ASiteServerLaidOutWithItsOwnFolderUserAndPasswordRunsAsFirebirdAndServesEveryAlias)
{
    const QString address = machine_address();
    if (address.isEmpty())
        GTEST_SKIP() << "this machine has no address but the loopback one: a client cannot reach the site's "
                        "server from another address";
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("site"));
    const QString user = QStringLiteral("ERP_SITE");
    const QString password = QStringLiteral("Site.pw-2026");
    const QString password_file = private_file(dir.filePath(QStringLiteral("site.pw")), password);
    ASSERT_FALSE(password_file.isEmpty());
    const QString administrator_password = QStringLiteral("站点.Admin-2026");
    const QString administrator_file = private_file(dir.filePath(QStringLiteral("admin.pw")), administrator_password);
    ASSERT_FALSE(administrator_file.isEmpty());
    ServerDemo running(folder);
    const int port = free_port();
    ASSERT_GT(port, 0);
    QString output;
    ASSERT_TRUE(run_server_script({QStringLiteral("site"), folder, QString::number(port)}, output,
                                  {{QStringLiteral("RV_DB_USER"), user},
                                   {QStringLiteral("RV_DB_PASSWORD_FILE"), password_file},
                                   {QStringLiteral("RV_ADMIN_PASSWORD_FILE"), administrator_file}}))
        << output.toStdString();
    EXPECT_EQ(server_uid(folder), long(engine_uid()));
    EXPECT_NE(server_uid(folder), 0) << "the server runs as root";
    const QString conf = file_text(folder + QStringLiteral("/server/firebird.conf"));
    EXPECT_TRUE(conf.contains(QStringLiteral("DatabaseAccess = None"))) << conf.toStdString();
    EXPECT_FALSE(conf.contains(QStringLiteral("RemoteBindAddress"))) << "every address: " << conf.toStdString();
    EXPECT_TRUE(file_text(folder + QStringLiteral("/server/databases.conf")).contains(QStringLiteral("SecurityDatabase = rv_clients")));

    const QString server = QStringLiteral("%1/%2:").arg(address).arg(port);
    const QString srv = folder + QStringLiteral("/server/");
    for (const char* alias : {"rv_sys", "rv_log", "001", "rv_mail"}) {
        EXPECT_EQ(refusal(server + QString::fromLatin1(alias), user, password), QString()) << alias;
        rv::db::Connection db;
        db.setDatabase(server + QString::fromLatin1(alias));
        db.setUser(user);
        db.setPassword(password);
        db.open();
        EXPECT_EQ(db.scalar(QStringLiteral("select current_user from rdb$database")).toString().trimmed(), user) << alias;
        db.close();
    }
    for (const QString& security : {srv + QStringLiteral("security3.fdb"), srv + QStringLiteral("clients.fdb"),
                                    QStringLiteral("rv_clients")})
        EXPECT_NE(refusal(server + security, user, password), QString()) << security.toStdString();

    // The clients name the site's user and the machine's address; the
    // program logs in through it.
    const rv::IniFile ini(folder + QStringLiteral("/client1/ini/sys.ini"));
    EXPECT_EQ(ini.readString(QStringLiteral("SYS"), QStringLiteral("DBUSER_NO"), QString()), user);
    EXPECT_EQ(ini.readString(QStringLiteral("SYS"), QStringLiteral("server_ip"), QString()), address);
    const QStringList out = run_session_as(folder + QStringLiteral("/client1"), QStringLiteral("admin"), administrator_password);
    EXPECT_TRUE(out.contains(QStringLiteral("main window"))) << text(out);
    EXPECT_TRUE(out.contains(QStringLiteral("erp ") + server + QStringLiteral("001"))) << text(out);
    EXPECT_TRUE(boxes(out).isEmpty()) << text(out);

    // The site names the address to listen on; the next start keeps it.
    ASSERT_TRUE(run_server_script({QStringLiteral("stop"), folder}, output)) << output.toStdString();
    {
        QFile f(srv + QStringLiteral("firebird.conf"));
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(QStringLiteral("RemoteBindAddress = %1\n").arg(address).toUtf8());
    }
    ASSERT_TRUE(run_server_script({QStringLiteral("start"), folder, QString::number(port)}, output)) << output.toStdString();
    EXPECT_TRUE(file_text(srv + QStringLiteral("firebird.conf")).contains(QStringLiteral("RemoteBindAddress = ") + address));
    EXPECT_EQ(refusal(server + QStringLiteral("001"), user, password), QString());
    EXPECT_NE(refusal(QStringLiteral("127.0.0.1/%1:001").arg(port), user, password), QString())
        << "the server listens on the address the site named alone";
}

// The program run at a terminal of its own (a pseudo-terminal) with the
// environment, each answer typed once its prompt ends the last line shown
// and the terminal no longer echoes, as a user types a password after the
// prompt; what the terminal showed, with the program's exit code. A prompt
// that never comes ends the typing; one that never turns the echo off is
// typed into after a while: the password then shows in what was printed.
testsupport::Ran typed_at_a_terminal(const QList<QPair<QString, QString>>& answers, const QStringList& program,
                                     const QProcessEnvironment& env)
{
    const QString typist = QStringLiteral(R"(import json, os, pty, select, signal, sys, termios, time
answers = json.loads(sys.argv[1])
pid, fd = pty.fork()
if pid == 0:
    signal.pthread_sigmask(signal.SIG_SETMASK, [])
    os.execvp(sys.argv[2], sys.argv[2:])
out = b''
def read_some():
    global out
    if not select.select([fd], [], [], 1)[0]:
        return True
    try:
        chunk = os.read(fd, 4096)
    except OSError:
        return False
    out += chunk
    return bool(chunk)
for prompt, typed in answers:
    alive = True
    while prompt.encode() not in out.split(b'\n')[-1] and alive:
        alive = read_some()
    if not alive:
        break
    asked = time.monotonic()
    while termios.tcgetattr(fd)[3] & termios.ECHO and time.monotonic() - asked < 60:
        time.sleep(0.01)
    os.write(fd, (typed + '\n').encode())
    out = out + b'\n'
while read_some():
    pass
_, status = os.waitpid(pid, 0)
sys.stdout.buffer.write(out)
sys.exit(os.WEXITSTATUS(status) if os.WIFEXITED(status) else 99)
)");
    QJsonArray pairs;
    for (const auto& [prompt, typed] : answers)
        pairs.append(QJsonArray{prompt, typed});
    const QString python = QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                              : QStringLiteral("python3");
    return testsupport::run_bounded(
        python,
        QStringList{QStringLiteral("-c"), typist, QString::fromUtf8(QJsonDocument(pairs).toJson(QJsonDocument::Compact))}
            + program,
        program.join(u' ') + QStringLiteral(" at a terminal"), {}, {}, env);
}

// The prompts of a site's lay-out: the database user's password, then the
// program administrator's, each twice.
QList<QPair<QString, QString>> site_prompts(const QString& user, const QString& password, const QString& again,
                                            const QString& administrator_password)
{
    return {{QStringLiteral("数据库用户 %1 的密码: ").arg(user), password},
            {QStringLiteral("再输入一次: "), again},
            {QStringLiteral("程序管理员 admin 的密码: "), administrator_password},
            {QStringLiteral("再输入一次: "), administrator_password}};
}

// The commands of the README's section on a site's server, in its order:
// the indented lines from "A real site" to the section on the tests.
QStringList readme_site_commands(const QString& readme)
{
    QStringList commands;
    bool in_section = false;
    for (const QString& line : file_text(readme).split(u'\n')) {
        if (line.startsWith(QStringLiteral("A real site does the same")))
            in_section = true;
        else if (line.startsWith(QStringLiteral("Build and run all tests")))
            in_section = false;
        else if (in_section && line.startsWith(QStringLiteral("    ")) && !line.trimmed().isEmpty())
            commands << line.trimmed();
    }
    return commands;
}

// What a command of the README does: the script's command, or its first word.
QString step_of(const QString& command)
{
    static const QRegularExpression script(QStringLiteral("scripts/server-demo\\.sh (\\w+)"));
    const QRegularExpressionMatch m = script.match(command);
    return m.hasMatch() ? m.captured(1) : command.section(u' ', 0, 0);
}

// A new site follows the README's section on a site's server as written,
// command by command in its order, from the source folder, the programs
// named with RV_BIN as it says (its folder, port and databases the test's
// own), the passwords typed at a terminal. A client then logs in as the
// program's administrator through this machine's own address with the
// password the site typed and reads the site's own database copied in; the
// demo's passwords printed in the README are refused there. (The site's
// server listened for every machine with admin123 and demo123.)
TEST(ServerSites, TheReadmesSiteStepsRunAsWrittenAndKeepNoPrintedPassword)
{
    const QString address = machine_address();
    if (address.isEmpty())
        GTEST_SKIP() << "this machine has no address but the loopback one: a client cannot reach the site's "
                        "server from another address";
    const QString source = QFileInfo(testsupport::schema_dir() + QStringLiteral("/..")).canonicalFilePath();
    QStringList commands = readme_site_commands(source + QStringLiteral("/README.md"));
    QStringList steps;
    for (const QString& c : commands)
        steps << step_of(c);
    ASSERT_EQ(steps.join(u' ').toStdString(), "cmake cmake mkdir site stop cp grant start") << commands.join(u'\n').toStdString();
    // The build comes first and makes every program the script takes; the
    // test names this build's, as the README lets a site name its own.
    for (const char* program : {"rv_mkdemo", "RV_ERP", "rv_urp", "rv_sheet_read", "rv_server_preload"})
        EXPECT_TRUE(commands[1].split(u' ').contains(QString::fromLatin1(program))) << program << ": " << commands[1].toStdString();
    commands = commands.mid(2);

    QTemporaryDir dir;
    // The programs copied away from the build as the README says, into the
    // folder RV_BIN then names; the source's schema/ and the build's are
    // moved away for every later step, as on a machine that has neither.
    QString why;
    if (!testsupport::can_move_away(&why))
        GTEST_SKIP() << why.toStdString();
    const QString built = QCoreApplication::applicationDirPath();
    const QString bin = dir.filePath(QStringLiteral("opt/rv-erp/bin"));
    const QStringList moved = {QFileInfo(testsupport::schema_dir()).canonicalFilePath(),
                               QDir(built).filePath(QStringLiteral("schema"))};
    {
        QString copy = commands.takeFirst();
        for (const char* program : {"rv_mkdemo", "RV_ERP", "rv_urp", "rv_sheet_read", "rv_server_preload.so", "schema"})
            EXPECT_TRUE(copy.split(u' ').contains(QStringLiteral("build/bin/") + QString::fromLatin1(program)))
                << program << ": " << copy.toStdString();
        copy.replace(QStringLiteral("/opt/rv-erp/bin"), bin).replace(QStringLiteral("build/bin/"), built + u'/');
        const testsupport::Ran r = testsupport::run_bounded(
            QStringLiteral("bash"), {QStringLiteral("-c"), QStringLiteral("cd '%1' && %2").arg(source, copy)}, copy);
        ASSERT_TRUE(r.ended && r.exit_code == 0) << copy.toStdString() << ": " << r.err.toStdString() << r.failure.toStdString();
        let_the_engine_reach(bin + QStringLiteral("/rv_mkdemo"));
    }
    const QString folder = dir.filePath(QStringLiteral("rv-erp"));
    ServerDemo running(folder);
    let_the_engine_reach(folder);
    const int port = free_port();
    ASSERT_GT(port, 0);
    // The site's own business database, which its user has no rights in yet.
    const QString own = demochild::build_demo(dir.filePath(QStringLiteral("own"))) + QStringLiteral("/db/001.fdb");
    testsupport::open_db(own)->execute(QStringLiteral("CREATE TABLE SITE_OWN (N INTEGER)"));
    testsupport::open_db(own)->execute(QStringLiteral("INSERT INTO SITE_OWN VALUES (1)"));

    const QString user = QStringLiteral("ERP_SITE");
    const QString password = QStringLiteral("Site.typed-2026");
    const QString administrator_password = QStringLiteral("Admin.typed-2026");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("RV_BIN"), bin);
    for (const char* name : {"RV_DB_USER", "RV_DB_PASSWORD_FILE", "RV_ADMIN_PASSWORD_FILE", "RV_BIND_ADDRESS"})
        env.remove(QString::fromLatin1(name));
    for (QString command : commands) {
        const QString step = step_of(command);
        command.replace(QStringLiteral("/srv/rv-erp"), folder)
            .replace(QRegularExpression(QStringLiteral("\\b3050\\b")), QString::number(port))
            .replace(QStringLiteral("<the site's databases>"), own);
        ASSERT_FALSE(command.contains(u'<')) << "a place the test does not fill: " << command.toStdString();
        const testsupport::Ran r = typed_at_a_terminal(
            step == QLatin1String("site") ? site_prompts(user, password, password, administrator_password)
                                          : QList<QPair<QString, QString>>{},
            testsupport::with_folders_moved_away(
                moved, {QStringLiteral("bash"), QStringLiteral("-c"), QStringLiteral("cd '%1' && %2").arg(source, command)}),
            env);
        ASSERT_TRUE(r.ended) << command.toStdString() << ": " << r.failure.toStdString();
        ASSERT_EQ(r.exit_code, 0) << command.toStdString() << ":\n" << r.out.toStdString() << r.err.toStdString();
        EXPECT_FALSE(r.out.contains(QStringLiteral(".typed-"))) << "a password shown: " << r.out.toStdString();
    }

    const QString client1 = folder + QStringLiteral("/client1");
    const rv::IniFile ini(client1 + QStringLiteral("/ini/sys.ini"));
    EXPECT_EQ(ini.readString(QStringLiteral("SYS"), QStringLiteral("server_ip"), QString()), address);
    const QString server = QStringLiteral("%1/%2:").arg(address).arg(port);
    QStringList out = run_session_as(client1, QStringLiteral("admin"), administrator_password);
    EXPECT_TRUE(out.contains(QStringLiteral("main window"))) << text(out);
    EXPECT_TRUE(out.contains(QStringLiteral("erp ") + server + QStringLiteral("001"))) << text(out);
    EXPECT_TRUE(boxes(out).isEmpty()) << text(out);
    {
        rv::db::Connection db;
        db.setDatabase(server + QStringLiteral("001"));
        db.setUser(user);
        db.setPassword(password);
        db.open();
        EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM SITE_OWN")).toInt(), 1) << "the site's own database";
        db.close();
    }
    for (const auto& [demo_user, demo_password] : {std::pair{"admin", "admin123"}, std::pair{"demo", "demo123"}}) {
        out = run_session_as(client1, QString::fromLatin1(demo_user), QString::fromLatin1(demo_password));
        EXPECT_FALSE(out.contains(QStringLiteral("main window"))) << demo_user << ":\n" << text(out);
        EXPECT_TRUE(out.contains(QStringLiteral("login refused"))) << demo_user << ":\n" << text(out);
        EXPECT_EQ(boxes(out), QStringList{QStringLiteral("密码不正确!")}) << demo_user << ":\n" << text(out);
    }
}

// A site laid out from programs copied without the schema/ beside them
// (the source's and the build's moved away): the lay-out fails saying why,
// and removes what it made: the folder the command made, or what it put in
// an empty one it was given. (It left a half-made folder, which the next
// try refused as "不是空文件夹".)
TEST(ServerSites, ALayOutThatFailsRemovesWhatItMade)
{
    QString why;
    if (!testsupport::can_move_away(&why))
        GTEST_SKIP() << why.toStdString();
    QTemporaryDir dir;
    const QString built = QCoreApplication::applicationDirPath();
    const QString bin = dir.filePath(QStringLiteral("bin"));
    ASSERT_TRUE(QDir().mkpath(bin));
    for (const char* program : {"rv_mkdemo", "RV_ERP", "rv_urp", "rv_sheet_read", "rv_server_preload.so"}) {
        const QString name = QString::fromLatin1(program);
        ASSERT_TRUE(QFile::copy(QDir(built).filePath(name), QDir(bin).filePath(name))) << program;
    }
    const QStringList moved = {QFileInfo(testsupport::schema_dir()).canonicalFilePath(),
                               QDir(built).filePath(QStringLiteral("schema"))};
    const QString password_file = private_file(dir.filePath(QStringLiteral("site.pw")), QStringLiteral("Site.pw-2026"));
    const QString administrator_file = private_file(dir.filePath(QStringLiteral("admin.pw")), QStringLiteral("Admin.pw-2026"));
    ASSERT_FALSE(password_file.isEmpty() || administrator_file.isEmpty());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("RV_BIN"), bin);
    env.insert(QStringLiteral("RV_DB_USER"), QStringLiteral("ERP_SITE"));
    env.insert(QStringLiteral("RV_DB_PASSWORD_FILE"), password_file);
    env.insert(QStringLiteral("RV_ADMIN_PASSWORD_FILE"), administrator_file);
    env.remove(QStringLiteral("RV_BIND_ADDRESS"));

    struct Case {
        const char* name;
        bool folder_given; // an empty folder there before the command
    };
    for (const Case& c : {Case{"folder made by the command", false}, Case{"empty folder given", true}}) {
        SCOPED_TRACE(c.name);
        const QString folder = dir.filePath(c.folder_given ? QStringLiteral("given") : QStringLiteral("made"));
        if (c.folder_given) {
            ASSERT_TRUE(QDir().mkpath(folder));
        }
        ServerDemo running(folder);
        let_the_engine_reach(folder);
        const int port = free_port();
        ASSERT_GT(port, 0);
        const QStringList argv = testsupport::with_folders_moved_away(
            moved, {QStringLiteral("bash"), server_script(), QStringLiteral("site"), folder, QString::number(port)});
        const testsupport::Ran r = testsupport::run_bounded(argv[0], argv.mid(1), QStringLiteral("site"), {}, {}, env);
        ASSERT_TRUE(r.ended) << r.failure.toStdString();
        EXPECT_NE(r.exit_code, 0) << r.out.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("找不到脚本文件夹: ") + bin + QStringLiteral("/schema")))
            << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("布置没有完成, 已删除布置中建立的文件"))) << r.err.toStdString();
        if (c.folder_given)
            EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList())
                << "left in the folder";
        else
            EXPECT_FALSE(QFileInfo::exists(folder))
                << QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(u' ').toStdString();
    }
}

// A site's own database put in the folder without its user's rights: the
// login ends at once with one box saying, in Chinese, what is missing and
// who can mend it (it showed the engine's English refusal once a page, then
// a main window with nothing but 关于 and 退出); the same refusal met by a
// program's statement reads the same way. The script's grant command gives
// the rights, and the next login opens.
TEST(ServerDemoTest, ADatabaseWithoutItsUsersRightsEndsTheLoginSayingWhatToDoAndTheGrantCommandGivesThem)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("server-demo"));
    ServerDemo running(folder);
    const int port = start_server_demo(folder);
    ASSERT_GT(port, 0);
    const QString client1 = folder + QStringLiteral("/client1");
    const rv::IniFile ini(client1 + QStringLiteral("/ini/sys.ini"));
    const QString user = ini.readString(QStringLiteral("SYS"), QStringLiteral("DBUSER_NO"), QString());
    const QString password = ini.readString(QStringLiteral("SYS"), QStringLiteral("DBUSER_PWD"), QString());
    const QString erp = QStringLiteral("127.0.0.1/%1:001").arg(port);
    {
        rv::db::Connection db;
        db.setDatabase(erp);
        db.setUser(QStringLiteral("SYSDBA"));
        db.setPassword(file_text(folder + QStringLiteral("/server/sysdba.password")).trimmed());
        db.open();
        db.execute(QStringLiteral("REVOKE ALL ON ALL FROM USER ") + user);
        db.close();
    }
    const QString told = QStringLiteral(" 的权限(数据库 %1),请系统管理员为数据库用户 %2 授予该数据库的权限后再试。")
                             .arg(erp, user.toUpper());
    // A program's statement (before the session enciphers the password).
    {
        rv::db::Connection db;
        db.setDatabase(erp);
        db.setUser(user);
        db.setPassword(password);
        db.open();
        try {
            db.scalar(QStringLiteral("select count(*) from V_CMSMA"));
            ADD_FAILURE() << "the user read V_CMSMA without its right";
        } catch (const rv::db::DbError& e) {
            EXPECT_TRUE(e.rightsRefused()) << e.message().toStdString();
            EXPECT_EQ(e.message(), QStringLiteral("数据库用户没有读取表 V_CMSMA") + told);
        }
        db.close();
    }

    QStringList out = run_session(client1);
    const QStringList said = boxes(out);
    ASSERT_EQ(said.size(), 1) << text(out);
    EXPECT_TRUE(said.first().startsWith(QStringLiteral("数据库用户没有读取表 "))) << text(out);
    EXPECT_TRUE(said.first().endsWith(told)) << text(out);
    EXPECT_FALSE(out.contains(QStringLiteral("main window"))) << text(out);
    EXPECT_TRUE(out.contains(QStringLiteral("ended 0"))) << text(out);

    QString output;
    ASSERT_TRUE(run_server_script({QStringLiteral("stop"), folder}, output)) << output.toStdString();
    ASSERT_TRUE(run_server_script({QStringLiteral("grant"), folder}, output)) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("已为数据库用户 %1 授予 %2/server/db/001.fdb 的权限").arg(user, folder)))
        << output.toStdString();
    ASSERT_TRUE(run_server_script({QStringLiteral("start"), folder, QString::number(port)}, output)) << output.toStdString();
    out = run_session(client1);
    EXPECT_TRUE(out.contains(QStringLiteral("main window"))) << text(out);
    EXPECT_TRUE(boxes(out).isEmpty()) << text(out);
}

// A command run as the engine's user (setpriv); its exit code, -1 when it
// did not run.
int run_as_engine(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("setpriv"), QStringList{QStringLiteral("--reuid=firebird"), QStringLiteral("--regid=firebird"),
                                                   QStringLiteral("--init-groups"), program} + args);
    if (!p.waitForFinished(60000))
        return -1;
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// What a file is: its text, owner and mode.
QString file_state(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("missing");
    return QStringLiteral("%1 uid %2 mode %3").arg(file_text(path)).arg(st.st_uid).arg(st.st_mode & 07777, 0, 8);
}

// Root's start and stop never open, change or hand over a file through a
// name the engine's user can replace. The server's folder stays root's, so
// that user cannot plant a name in it; a link found at one of root's names
// (as a folder laid out before, the engine's user's then, could hold) is
// refused; the databases', lock and temporary folders are the engine's, and
// root's tools do not work in them. Each link points at a file of root's
// alone outside the folder, which stays as it was. (Root's start wrote
// "FIREBIRD" into the file behind server/engine_user, appended to the one
// behind server.log and wrote the configuration through links.)
TEST(ServerFolderOwners, RootsStartAndStopWriteThroughNoNameTheEnginesUserCanReplace)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root's start hands the folder to another user";
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("server-demo"));
    const QString srv = folder + QStringLiteral("/server/");
    ServerDemo running(folder);
    ASSERT_GT(start_server_demo(folder), 0);
    QString output;
    ASSERT_TRUE(run_server_script({QStringLiteral("stop"), folder}, output)) << output.toStdString();
    const int port = free_port();
    ASSERT_GT(port, 0);

    // The engine's user names nothing in the server's folder.
    EXPECT_NE(run_as_engine(QStringLiteral("ln"), {QStringLiteral("-s"), QStringLiteral("/etc/hostname"),
                                                   srv + QStringLiteral("planted")}),
              0);
    EXPECT_NE(run_as_engine(QStringLiteral("mv"), {srv + QStringLiteral("server.log"), srv + QStringLiteral("moved")}), 0);

    // Outside the folder, a place the engine's user reaches.
    const QString outside = dir.filePath(QStringLiteral("outside"));
    ASSERT_TRUE(QDir().mkpath(outside));
    const QString target = private_file(outside + QStringLiteral("/root-only"), QStringLiteral("root's own"));
    ASSERT_FALSE(target.isEmpty());
    let_the_engine_reach(target);
    const QString before = file_state(target);

    struct Planted {
        QString name;    // in server/
        bool by_engine;  // planted by the engine's user, in a folder of its own
    };
    QList<Planted> planted;
    for (const char* name : {"engine_user", "client_user", "firebird.conf", "databases.conf", "plugins.conf",
                             "server.log", "server.log.1", "server.pid", "sysdba.password", "rv_server_preload.so",
                             "security3.fdb", "clients.fdb", "plugins"})
        planted.append({QString::fromLatin1(name), false});
    planted.append({QStringLiteral("db/rv_planted.fdb"), true});
    for (const QString& lock : QDir(srv + QStringLiteral("lock")).entryList(QDir::Files))
        planted.append({QStringLiteral("lock/") + lock, true});
    planted.append({QStringLiteral("tmp/planted"), true});
    for (const Planted& p : planted) {
        SCOPED_TRACE(p.name.toStdString());
        const QString path = srv + p.name;
        const QString kept = dir.filePath(QStringLiteral("kept"));
        const bool existed = QFileInfo(path).exists() || QFileInfo(path).isSymLink();
        if (existed) {
            ASSERT_TRUE(QFile::rename(path, kept));
        }
        if (p.by_engine)
            ASSERT_EQ(run_as_engine(QStringLiteral("ln"), {QStringLiteral("-s"), target, path}), 0);
        else
            ASSERT_TRUE(QFile::link(target, path));
        const bool started = run_server_script({QStringLiteral("start"), folder, QString::number(port)}, output);
        if (p.name == QLatin1String("plugins")) {
            // A link to the engine's own files is made again where it belongs.
            EXPECT_TRUE(started) << output.toStdString();
            EXPECT_NE(QFileInfo(path).symLinkTarget(), target);
        } else if (!p.by_engine) {
            EXPECT_FALSE(started) << output.toStdString();
            EXPECT_TRUE(output.contains(QStringLiteral("是链接, 已拒绝"))) << output.toStdString();
        }
        run_server_script({QStringLiteral("stop"), folder}, output);
        EXPECT_EQ(file_state(target), before);
        QFile::remove(path);
        if (existed) {
            ASSERT_TRUE(QFile::rename(kept, path));
        }
    }
    EXPECT_TRUE(run_server_script({QStringLiteral("start"), folder, QString::number(port)}, output)) << output.toStdString();
    EXPECT_EQ(file_state(target), before);
}

// A folder laid out already keeps its database user and password: a start
// asking for another says so and starts nothing (it was silently ignored);
// no password is taken from the command line or the environment, and the
// site command with none given and no terminal to ask at says where to put
// it.
TEST(ServerStartsAndStops, AStartRefusesAnotherUserOrPasswordAndTakesNoneFromTheCommandLine)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("server-demo"));
    ServerDemo running(folder);
    ASSERT_TRUE(copy_laid_out_demo(folder));
    const QString ini = folder + QStringLiteral("/client1/ini/sys.ini");
    const QString ini_before = file_text(ini);
    const QString password_file = private_file(dir.filePath(QStringLiteral("pw")), QStringLiteral("Another.pw1"));
    const int port = free_port();
    ASSERT_GT(port, 0);
    struct Case {
        const char* what;
        QString command;
        QString folder;
        QList<QPair<QString, QString>> env;
        QString said;
    };
    const QList<Case> cases = {
        {"another user", QStringLiteral("start"), folder, {{QStringLiteral("RV_DB_USER"), QStringLiteral("ANOTHER")}},
         QStringLiteral("此文件夹已布置, 数据库用户是 RV_CLIENT, 不会改为 ANOTHER")},
        {"another password", QStringLiteral("site"), folder, {{QStringLiteral("RV_DB_PASSWORD_FILE"), password_file}},
         QStringLiteral("此文件夹已布置, 数据库用户 RV_CLIENT 的密码不会改动")},
        {"another administrator's password", QStringLiteral("site"), folder,
         {{QStringLiteral("RV_ADMIN_PASSWORD_FILE"), password_file}},
         QStringLiteral("此文件夹已布置, 程序管理员的密码不在这里改动")},
        {"a password in the environment", QStringLiteral("start"), folder,
         {{QStringLiteral("RV_DB_PASSWORD"), QStringLiteral("Another.pw1")}},
         QStringLiteral("不从命令行或环境变量 RV_DB_PASSWORD 读取数据库密码")},
        {"a site with no password", QStringLiteral("site"), dir.filePath(QStringLiteral("site")), {},
         QStringLiteral("没有终端可输入数据库用户 RV_CLIENT 的密码: 请把密码写入一个只有您能读的文件, 以 "
                        "RV_DB_PASSWORD_FILE=<文件> 指定")},
    };
    for (const Case& c : cases) {
        QString output;
        EXPECT_FALSE(run_server_script({c.command, c.folder, QString::number(port)}, output, c.env)) << c.what;
        EXPECT_TRUE(output.contains(c.said)) << c.what << ": " << output.toStdString();
        EXPECT_FALSE(QFileInfo::exists(c.folder + QStringLiteral("/server/server.pid"))) << c.what;
    }
    EXPECT_EQ(file_text(ini), ini_before);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("site/server")))) << "nothing laid out";
}

// Every line the script wrote says something in Chinese (the names and paths
// in it apart): none is the engine's own.
bool chinese_lines_only(const QString& output)
{
    static const QRegularExpression chinese(QStringLiteral("\\p{Han}"));
    for (const QString& line : output.split(u'\n', Qt::SkipEmptyParts))
        if (!line.contains(chinese))
            return false;
    return true;
}

// The script's refusals say their cause, in Chinese alone: a link planted in
// the engine's lock folder keeps the engine from starting and is named as
// such (the start printed the engine's English log, then said the port had
// no server of the folder's on it, perhaps taken by another program, while
// it was free); a port another program holds is said so; grant on a file in
// server/db that is no database says that (it showed the engine's English
// lines above its own), its words kept in the server's log. The folder
// starts once the cause is gone.
TEST(ServerStartsAndStops, TheScriptSaysWhyItRefusesInChineseOnly)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("server-demo"));
    const QString srv = folder + QStringLiteral("/server/");
    ServerDemo running(folder);
    ASSERT_TRUE(copy_laid_out_demo(folder));
    const int port = free_port();
    ASSERT_GT(port, 0);
    const QString target = private_file(dir.filePath(QStringLiteral("root-only")), QStringLiteral("not a lock table"));
    ASSERT_FALSE(target.isEmpty());
    const QString before = file_state(target);
    QString output;

    const QString planted = srv + QStringLiteral("lock/fb_init");
    ASSERT_TRUE(QFile::link(target, planted));
    for (const char* command : {"start", "grant"}) {
        QStringList args{QString::fromLatin1(command), folder};
        if (args.first() == QLatin1String("start"))
            args << QString::number(port);
        EXPECT_FALSE(run_server_script(args, output)) << command << ": " << output.toStdString();
        EXPECT_TRUE(output.contains(planted + QStringLiteral(" 是链接 (引擎的锁文件应是普通文件)")))
            << command << ": " << output.toStdString();
        EXPECT_FALSE(output.contains(QStringLiteral("端口"))) << command << ": " << output.toStdString();
        EXPECT_TRUE(chinese_lines_only(output)) << command << ": " << output.toStdString();
        EXPECT_FALSE(QFileInfo::exists(srv + QStringLiteral("server.pid"))) << command;
    }
    EXPECT_EQ(file_state(target), before);
    ASSERT_TRUE(QFile::remove(planted));

    {
        QTcpServer other;
        ASSERT_TRUE(other.listen(QHostAddress::LocalHost, quint16(port)));
        EXPECT_FALSE(run_server_script({QStringLiteral("start"), folder, QString::number(port)}, output));
        EXPECT_TRUE(output.contains(QStringLiteral("端口 %1 已被其他程序占用").arg(port))) << output.toStdString();
        EXPECT_TRUE(chinese_lines_only(output)) << output.toStdString();
    }

    {
        QFile bad(srv + QStringLiteral("db/bad.fdb"));
        ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
        bad.write("not a database\n");
    }
    EXPECT_FALSE(run_server_script({QStringLiteral("grant"), folder}, output)) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("没能为数据库用户 RV_CLIENT 授予 %1db/bad.fdb 的权限: 该文件不是 Firebird 数据库, 或已损坏")
                                    .arg(srv)))
        << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("已为数据库用户 RV_CLIENT 授予 %1db/001.fdb 的权限").arg(srv)))
        << output.toStdString();
    EXPECT_TRUE(chinese_lines_only(output)) << output.toStdString();
    EXPECT_TRUE(file_text(srv + QStringLiteral("server.log")).contains(QStringLiteral("bad.fdb")))
        << "the engine's words are kept in the server's log";
    ASSERT_TRUE(QFile::remove(srv + QStringLiteral("db/bad.fdb")));

    EXPECT_TRUE(run_server_script({QStringLiteral("start"), folder, QString::number(port)}, output)) << output.toStdString();
}

// The site's passwords typed at a terminal, as the README tells a site to
// give them: asked twice, never shown, never on a command line. Two
// different entries lay nothing out; the same one twice lays out a server
// whose clients' user logs in with it.
TEST(ServerStartsAndStops, ASiteTakesItsPasswordTypedTwiceAtATerminalWithoutShowingIt)
{
    QTemporaryDir dir;
    const QString password = QStringLiteral("Typed.pw-2026");
    const QString administrator_password = QStringLiteral("Typed.admin-2026");
    struct Case {
        const char* what;
        QString second;
        bool laid_out;
        QString said;
    };
    const QList<Case> cases = {
        {"two different entries", QStringLiteral("Typed.pw-2025"), false, QStringLiteral("两次输入的密码不同")},
        {"the same twice", password, true, QStringLiteral("服务器已启动")},
    };
    for (const Case& c : cases) {
        const QString folder = dir.filePath(QString::fromLatin1(c.what).replace(u' ', u'-'));
        ServerDemo running(folder);
        let_the_engine_reach(folder);
        const int port = free_port();
        ASSERT_GT(port, 0);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("RV_BIN"), QCoreApplication::applicationDirPath());
        env.remove(QStringLiteral("RV_DB_PASSWORD_FILE"));
        env.remove(QStringLiteral("RV_ADMIN_PASSWORD_FILE"));
        const testsupport::Ran r = typed_at_a_terminal(
            site_prompts(QStringLiteral("RV_CLIENT"), password, c.second, administrator_password),
            {QStringLiteral("bash"), server_script(), QStringLiteral("site"), folder, QString::number(port)}, env);
        ASSERT_TRUE(r.ended) << c.what << ": " << r.failure.toStdString();
        EXPECT_EQ(r.exit_code == 0, c.laid_out) << c.what << ": " << r.out.toStdString();
        EXPECT_TRUE(r.out.contains(QStringLiteral("数据库用户 RV_CLIENT 的密码: "))) << c.what << ": " << r.out.toStdString();
        EXPECT_TRUE(r.out.contains(c.said)) << c.what << ": " << r.out.toStdString();
        EXPECT_FALSE(r.out.contains(QStringLiteral("Typed."))) << c.what << ": a password shown: " << r.out.toStdString();
        EXPECT_EQ(QFileInfo::exists(folder + QStringLiteral("/server/databases.conf")), c.laid_out) << c.what;
        if (!c.laid_out)
            continue;
        const QString server = QStringLiteral("127.0.0.1/%1:").arg(port);
        EXPECT_EQ(refusal(server + QStringLiteral("rv_sys"), QStringLiteral("RV_CLIENT"), password), QString());
        EXPECT_NE(refusal(server + QStringLiteral("rv_sys"), QStringLiteral("RV_CLIENT"), c.second + u'x'), QString());
    }
}

// Started by a user other than root (the distribution's lock folder lets in
// its own user alone, and the script failed before laying anything out), the
// server is laid out, runs as that user, serves a client and stops.
TEST(ServerFolderOwners, AUserOtherThanRootLaysOutAndRunsAServerOfItsOwn)
{
    const passwd* nobody = ::getpwnam("nobody");
    if (::geteuid() != 0 || !nobody)
        GTEST_SKIP() << "run as root with a user nobody: the other tests start the server as this user";
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    QTemporaryDir dir;
    const QString home = dir.filePath(QStringLiteral("home"));
    const QString folder = dir.filePath(QStringLiteral("server-demo"));
    for (const QString& d : {home, folder}) {
        ASSERT_TRUE(QDir().mkpath(d));
        ASSERT_EQ(::chown(QFile::encodeName(d).constData(), uid, gid), 0);
    }
    const QStringList as = {QStringLiteral("setpriv"), QStringLiteral("--reuid=%1").arg(uid),
                            QStringLiteral("--regid=%1").arg(gid), QStringLiteral("--clear-groups")};
    const QList<QPair<QString, QString>> env = {{QStringLiteral("HOME"), home}};
    // Stopped by its user however the test ends.
    const auto stop = qScopeGuard([&] {
        QString output;
        run_server_script({QStringLiteral("stop"), folder}, output, env, as);
    });
    const int port = free_port();
    ASSERT_GT(port, 0);
    QString output;
    ASSERT_TRUE(run_server_script({QStringLiteral("start"), folder, QString::number(port)}, output, env, as))
        << output.toStdString();
    EXPECT_EQ(server_uid(folder), long(uid));
    const QStringList out = run_session(folder + QStringLiteral("/client1"));
    EXPECT_TRUE(out.contains(QStringLiteral("main window"))) << text(out);
    EXPECT_TRUE(boxes(out).isEmpty()) << text(out);
    EXPECT_TRUE(run_server_script({QStringLiteral("stop"), folder}, output, env, as)) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("服务器已停止"))) << output.toStdString();
}

// Connects to the port and resets the connection in the middle of a packet:
// the server notes the lost client in its log.
bool reset_connection(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool sent = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    const char part[] = {0, 0, 0, 1, 0, 0, 0, 0};
    sent = sent && ::send(fd, part, sizeof part, 0) == static_cast<ssize_t>(sizeof part);
    QTest::qWait(300);
    const linger at_once{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &at_once, sizeof at_once);
    ::close(fd);
    return sent;
}

// fbsvcmgr on the server's services manager as the user; whether it ended
// with status 0, and what it said (or why it was given up). Bounded by its
// processor time: the server's answer may wait long for a core.
bool service_request(const QString& server, const QString& user, const QString& password,
                     const QStringList& request, QString& said)
{
    const testsupport::Ran svc = testsupport::run_bounded(
        QStringLiteral("fbsvcmgr"),
        QStringList{server + QStringLiteral("service_mgr"), QStringLiteral("user"), user, QStringLiteral("password"),
                    password} + request,
        QStringLiteral("fbsvcmgr ") + request.join(u' '));
    said = svc.ended ? svc.out + svc.err : svc.failure;
    return svc.ended && svc.exit_code == 0;
}

// The clients' user may ask the server's services manager for what it has
// no right to; the refusal ends nothing for the others. An nbackup request
// refused for want of ALTER rights made the engine close descriptor 0, where
// its listening socket was, and the server ended for every client. The
// server's lines go to the folder's own log, not the system's.
TEST(ServerServices, RefusedServiceRequestOfTheClientsUserLeavesTheServerToEveryoneAndItWritesItsOwnLog)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("server-demo"));
    ServerDemo running(folder);
    const int port = start_server_demo(folder);
    ASSERT_GT(port, 0);
    const rv::IniFile ini(folder + QStringLiteral("/client1/ini/sys.ini"));
    const QString user = ini.readString(QStringLiteral("SYS"), QStringLiteral("DBUSER_NO"), QString());
    const QString password = ini.readString(QStringLiteral("SYS"), QStringLiteral("DBUSER_PWD"), QString());
    const QString server = QStringLiteral("127.0.0.1/%1:").arg(port);
    QFile pid_file(folder + QStringLiteral("/server/server.pid"));
    ASSERT_TRUE(pid_file.open(QIODevice::ReadOnly));
    const QString pid = QString::fromLatin1(pid_file.readAll()).trimmed();

    // An attachment of another client, open throughout.
    rv::db::Connection other;
    other.setDatabase(server + QStringLiteral("001"));
    other.setUser(user);
    other.setPassword(password);
    other.open();
    other.scalar(QStringLiteral("SELECT 1 FROM RDB$DATABASE"));

    // Twice: what a refusal closes by mistake the first time must not be
    // something of the server's the second time either.
    for (int request = 0; request < 2; ++request) {
        QString said;
        service_request(server, user, password,
                        {QStringLiteral("action_nbak"), QStringLiteral("dbname"), QStringLiteral("001"),
                         QStringLiteral("nbk_file"), dir.filePath(QStringLiteral("x.nbk")), QStringLiteral("nbk_level"),
                         QStringLiteral("0")},
                        said);
        // Refused at the login: the clients' user is unknown to the
        // services manager (were it known, the refusal would be for want of
        // ALTER rights, the one that closed descriptor 0).
        EXPECT_TRUE(said.contains(QStringLiteral("user name and password are not defined"))
                    || said.contains(QStringLiteral("no permission for ALTER")))
            << said.toStdString();

        EXPECT_EQ(refusal(server + QStringLiteral("001"), user, password).toStdString(), "") << "after request " << request;
        EXPECT_EQ(refusal(server + QStringLiteral("rv_sys"), user, password).toStdString(), "") << "after request " << request;
    }
    EXPECT_EQ(other.scalar(QStringLiteral("SELECT COUNT(*) FROM RDB$DATABASE")).toInt(), 1);
    // The engine ended a few seconds after losing its listener; it is still
    // there, with the listener and its descriptor 0 as it was started.
    QTest::qWait(1000);
    EXPECT_TRUE(QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)));
    EXPECT_EQ(QFileInfo(QStringLiteral("/proc/%1/fd/0").arg(pid)).symLinkTarget().toStdString(), "/dev/null");
    // Nor does the listener sit on descriptor 1 (the engine closes it as it
    // drops its terminal), where whatever the engine prints would go: 1 and
    // 2 stay on the log the server was started with.
    for (int fd : {1, 2}) {
        char target[PATH_MAX] = {};
        const ssize_t n = ::readlink(qPrintable(QStringLiteral("/proc/%1/fd/%2").arg(pid).arg(fd)), target, sizeof target - 1);
        EXPECT_EQ(std::string(target, n > 0 ? std::size_t(n) : 0),
                  QFileInfo(folder + QStringLiteral("/server/server.log")).canonicalFilePath().toStdString())
            << "descriptor " << fd;
    }
    EXPECT_EQ(refusal(server + QStringLiteral("rv_log"), user, password).toStdString(), "");
    other.close();

    // The engine's own line about a client lost in the middle of a packet.
    ASSERT_TRUE(reset_connection(port));
    QFile log(folder + QStringLiteral("/server/server.log"));
    QString logged;
    QElapsedTimer waited;
    waited.start();
    // The server's own work, not this program's: a generous bound.
    while (!logged.contains(QStringLiteral("inet_error")) && waited.elapsed() < 120000) {
        QTest::qWait(100);
        if (log.open(QIODevice::ReadOnly)) {
            logged = QString::fromUtf8(log.readAll());
            log.close();
        }
    }
    EXPECT_TRUE(logged.contains(QStringLiteral("inet_error")))
        << "timed out after 120 s waiting for the server to log the reset connection; its log:\n" << logged.toStdString();
}

// The server writes no file outside its folder at anyone's request: not a
// database restored from an nbackup or a backup file, not a backup, by a
// path outside or one that leaves the folder through "..", not even for
// SYSDBA. The clients' user gets nothing from the services manager: no
// validation or header of the security database, no header of a database
// by its path. SYSDBA's requests inside the folder are done as before. The
// refusals go to the server's log, which the next start keeps.
TEST(ServerServices, ServiceRequestsWriteNoFileOutsideTheServersFolderAndTheNextStartKeepsTheLog)
{
    QTemporaryDir dir;
    // A site's folder may carry a Chinese name: the paths the start writes
    // into the databases must keep it.
    const QString folder = dir.filePath(QStringLiteral("服务器演示"));
    ServerDemo running(folder);
    const int port = start_server_demo(folder);
    ASSERT_GT(port, 0);
    const rv::IniFile ini(folder + QStringLiteral("/client1/ini/sys.ini"));
    const QString user = ini.readString(QStringLiteral("SYS"), QStringLiteral("DBUSER_NO"), QString());
    const QString password = ini.readString(QStringLiteral("SYS"), QStringLiteral("DBUSER_PWD"), QString());
    const QString sysdba = QStringLiteral("SYSDBA");
    const QString sysdba_password = file_text(folder + QStringLiteral("/server/sysdba.password")).trimmed();
    const QString server = QStringLiteral("127.0.0.1/%1:").arg(port);
    const QString srv = folder + QStringLiteral("/server/");
    const QString outside = dir.filePath(QStringLiteral("outside"));
    ASSERT_TRUE(QDir().mkpath(outside));

    // The files the restores start from, made inside the folder by SYSDBA
    // from the server's security database (the only one the services
    // manager's users may work on: the aliases have a security database of
    // their own).
    const QString security = srv + QStringLiteral("security3.fdb");
    // Root keeps server/ itself; the engine writes in its own folders there.
    const QString nbk = srv + QStringLiteral("tmp/security.nbk");
    const QString fbk = srv + QStringLiteral("tmp/security.fbk");
    QString said;
    ASSERT_TRUE(service_request(server, sysdba, sysdba_password,
                                {QStringLiteral("action_nbak"), QStringLiteral("dbname"), security,
                                 QStringLiteral("nbk_file"), nbk, QStringLiteral("nbk_level"), QStringLiteral("0")},
                                said))
        << said.toStdString();
    ASSERT_TRUE(service_request(server, sysdba, sysdba_password,
                                {QStringLiteral("action_backup"), QStringLiteral("dbname"), security,
                                 QStringLiteral("bkp_file"), fbk},
                                said))
        << said.toStdString();
    ASSERT_GT(QFileInfo(nbk).size(), 0);
    ASSERT_GT(QFileInfo(fbk).size(), 0);

    struct Request {
        const char* what;
        bool as_sysdba;
        QStringList request;
        QString must_not_exist; // beside the folder "outside"
    };
    const QString escaped = srv + QStringLiteral("../escaped.fdb");
    const QList<Request> requests = {
        {"an nbackup restore outside", false,
         {QStringLiteral("action_nrest"), QStringLiteral("dbname"), outside + QStringLiteral("/restored.fdb"),
          QStringLiteral("nbk_file"), nbk}},
        {"an nbackup restore leaving the folder through ..", false,
         {QStringLiteral("action_nrest"), QStringLiteral("dbname"), escaped, QStringLiteral("nbk_file"), nbk},
         folder + QStringLiteral("/escaped.fdb")},
        {"an nbackup restore outside, as SYSDBA", true,
         {QStringLiteral("action_nrest"), QStringLiteral("dbname"), outside + QStringLiteral("/sysdba.fdb"),
          QStringLiteral("nbk_file"), nbk}},
        {"a backup outside", false,
         {QStringLiteral("action_backup"), QStringLiteral("dbname"), QStringLiteral("001"), QStringLiteral("bkp_file"),
          outside + QStringLiteral("/001.fbk")}},
        {"a backup outside, as SYSDBA", true,
         {QStringLiteral("action_backup"), QStringLiteral("dbname"), security, QStringLiteral("bkp_file"),
          outside + QStringLiteral("/sysdba.fbk")}},
        {"a restore outside, as SYSDBA", true,
         {QStringLiteral("action_restore"), QStringLiteral("bkp_file"), fbk, QStringLiteral("dbname"),
          outside + QStringLiteral("/sysdba2.fdb")}},
        {"a restore outside", false,
         {QStringLiteral("action_restore"), QStringLiteral("bkp_file"), fbk, QStringLiteral("dbname"),
          outside + QStringLiteral("/restored2.fdb")}},
        {"online validation of the security database", false,
         {QStringLiteral("action_validate"), QStringLiteral("dbname"), security}},
        {"header statistics of the security database", false,
         {QStringLiteral("action_db_stats"), QStringLiteral("dbname"), security, QStringLiteral("sts_hdr_pages")}},
        {"header statistics of the business database by its path", false,
         {QStringLiteral("action_db_stats"), QStringLiteral("dbname"), srv + QStringLiteral("db/001.fdb"),
          QStringLiteral("sts_hdr_pages")}},
    };
    for (const Request& r : requests) {
        const bool done = service_request(server, r.as_sysdba ? sysdba : user, r.as_sysdba ? sysdba_password : password,
                                          r.request, said);
        EXPECT_FALSE(done) << r.what << ": " << said.toStdString();
        EXPECT_EQ(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).join(u' ').toStdString(),
                  "")
            << r.what;
        if (!r.must_not_exist.isEmpty()) {
            EXPECT_FALSE(QFileInfo::exists(r.must_not_exist)) << r.what;
        }
        // The server goes on for the clients.
        EXPECT_EQ(refusal(server + QStringLiteral("001"), user, password).toStdString(), "") << r.what;
    }

    // The log of the run before is kept by the next start.
    const QString log = srv + QStringLiteral("server.log");
    const QString refused_line = QStringLiteral("refused outside");
    ASSERT_TRUE(file_text(log).contains(refused_line)) << file_text(log).toStdString();
    QString output;
    ASSERT_TRUE(run_server_script({QStringLiteral("stop"), folder}, output)) << output.toStdString();
    ASSERT_TRUE(run_server_script({QStringLiteral("start"), folder, QString::number(port)}, output))
        << output.toStdString();
    EXPECT_TRUE(file_text(log + QStringLiteral(".1")).contains(refused_line)) << file_text(log + QStringLiteral(".1")).toStdString();
    EXPECT_FALSE(file_text(log).contains(refused_line)) << file_text(log).toStdString();
    ASSERT_TRUE(run_server_script({QStringLiteral("stop"), folder}, output)) << output.toStdString();
    ASSERT_TRUE(run_server_script({QStringLiteral("start"), folder, QString::number(port)}, output))
        << output.toStdString();
    EXPECT_TRUE(file_text(log + QStringLiteral(".2")).contains(refused_line)) << file_text(log + QStringLiteral(".2")).toStdString();
    EXPECT_EQ(refusal(server + QStringLiteral("001"), user, password).toStdString(), "");
}

// A start whose server does not answer changes no client: not when another
// program holds the port, not when what answers there does not know this
// folder's SYSDBA. The server it started is gone, and a start on the
// port of before works as before.
TEST(ServerStartsAndStops, StartWhereThisFoldersServerDoesNotAnswerFailsAndChangesNoClient)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("server-demo"));
    ServerDemo running(folder);
    const int port = start_server_demo(folder);
    ASSERT_GT(port, 0);
    QString output;
    ASSERT_TRUE(run_server_script({QStringLiteral("stop"), folder}, output)) << output.toStdString();
    const QStringList inis = {folder + QStringLiteral("/client1/ini/sys.ini"),
                              folder + QStringLiteral("/client2/ini/sys.ini")};
    QStringList before;
    for (const QString& ini : inis)
        before << file_text(ini);
    const QString rv_sys = folder + QStringLiteral("/server/db/rv_sys.fdb");
    auto mail_settings = [&] {
        auto sys = testsupport::open_db(rv_sys, true);
        return testsupport::sorted_rows(*sys, QStringLiteral("SELECT EMAIL_SERVER_IP, EMAIL_SERVER_DB FROM P_SYS_PERPTY"));
    };
    const QStringList mail_before = mail_settings();
    ASSERT_TRUE(mail_before.contains(QStringLiteral("127.0.0.1/%1|rv_mail").arg(port))) << mail_before.join(u' ').toStdString();

    const QString password_path = folder + QStringLiteral("/server/sysdba.password");
    const QString password = file_text(password_path);
    struct Case {
        const char* what;
        std::function<void()> spoil, mend;
        // Why, as the start says it: at once, without waiting out its bound
        // for an answer that cannot come.
        QString why;
    };
    QTcpServer other;
    const QList<Case> cases = {
        {"another program listens on the port",
         [&] { ASSERT_TRUE(other.listen(QHostAddress::LocalHost, 0)); },
         [&] { other.close(); },
         QStringLiteral("已被其他程序占用")},
        {"the server does not know this folder's SYSDBA",
         [&] {
             QFile f(password_path);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
             f.write("not-the-password\n");
         },
         [&] {
             QFile f(password_path);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
             f.write(password.toUtf8());
         },
         QStringLiteral("不接受本文件夹 SYSDBA 的密码")},
    };
    for (const Case& c : cases) {
        c.spoil();
        const int tried = other.isListening() ? other.serverPort() : free_port();
        EXPECT_FALSE(run_server_script({QStringLiteral("start"), folder, QString::number(tried)}, output))
            << c.what << "\n" << output.toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("服务器没有启动"))) << c.what << "\n" << output.toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("端口 %1").arg(tried))) << c.what << "\n" << output.toStdString();
        EXPECT_TRUE(output.contains(c.why)) << c.what << "\n" << output.toStdString();
        EXPECT_FALSE(output.contains(QStringLiteral("服务器已启动"))) << c.what << "\n" << output.toStdString();
        EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/server/server.pid"))) << c.what;
        c.mend();
        for (int i = 0; i < inis.size(); ++i)
            EXPECT_EQ(file_text(inis[i]), before[i]) << c.what << " " << inis[i].toStdString();
        // No server of the folder holds the databases.
        EXPECT_EQ(mail_settings(), mail_before) << c.what;
    }

    ASSERT_TRUE(run_server_script({QStringLiteral("start"), folder, QString::number(port)}, output))
        << output.toStdString();
    const QStringList out = run_session(folder + QStringLiteral("/client1"));
    EXPECT_TRUE(out.contains(QStringLiteral("main window"))) << text(out);
}

// Keeps a process stopped for good: a server that stands still and takes
// no request to end, as the engine sometimes loses a SIGTERM. Each of its
// threads is held in a tracer's stop, where no SIGCONT lets it go and a
// SIGTERM waits unhandled; only a SIGKILL ends it. Once a SIGTERM waits (the
// script gives it up), its end is made slow as on a crowded machine: its
// threads kept to one core where the keeper spins ahead of them (at a real
// time priority, which root may take), so that its socket on the port
// outlives the SIGKILL for a while (the keeper lets the core go after a
// while, should no SIGKILL come). Where it may not be traced, it is stopped
// again whenever it runs.
class KeptStopped {
public:
    explicit KeptStopped(pid_t pid) : m_pid(pid), m_pidfd(int(::syscall(SYS_pidfd_open, pid, 0)))
    {
        if (m_pidfd < 0)
            return;
        std::promise<void> held;
        std::future<void> holding = held.get_future();
        m_keeper = std::thread([this, &held] {
            QList<pid_t> traced;
            for (const QString& thread : threads()) {
                const pid_t tid = pid_t(thread.toLong());
                if (::ptrace(PTRACE_SEIZE, tid, nullptr, nullptr) == 0) {
                    traced << tid;
                    ::ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr);
                }
            }
            held.set_value();
            pollfd ended{m_pidfd, POLLIN, 0};
            QElapsedTimer crowded;
            const auto spinning = [&crowded] { return crowded.isValid() && crowded.elapsed() < 30000; };
            while (!m_done.load() && ::poll(&ended, 1, spinning() ? 0 : 1) == 0) {
                // Its threads' stops and ends are the tracer's to take: an
                // end not taken keeps the process from ending.
                for (pid_t tid : traced)
                    ::waitpid(tid, nullptr, __WALL | WNOHANG);
                if (traced.isEmpty()) {
                    ::syscall(SYS_pidfd_send_signal, m_pidfd, SIGSTOP, nullptr, 0);
                } else if (!crowded.isValid() && asked_to_end()) {
                    crowd();
                    crowded.start();
                } else if (crowded.isValid() && !spinning()) {
                    const sched_param none{0};
                    ::sched_setscheduler(0, SCHED_OTHER, &none);
                }
            }
            for (pid_t tid : traced)
                ::waitpid(tid, nullptr, __WALL | WNOHANG);
        });
        holding.wait();
    }
    ~KeptStopped()
    {
        m_done = true;
        if (m_keeper.joinable())
            m_keeper.join();
        if (m_pidfd >= 0)
            ::close(m_pidfd);
    }
    KeptStopped(const KeptStopped&) = delete;
    KeptStopped& operator=(const KeptStopped&) = delete;
    bool keeping() const { return m_pidfd >= 0; }

private:
    QStringList threads() const
    {
        return QDir(QStringLiteral("/proc/%1/task").arg(m_pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }

    // A SIGTERM waits for the process.
    bool asked_to_end() const
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(m_pid));
        if (!status.open(QIODevice::ReadOnly))
            return false;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("ShdPnd:"))
                return line.mid(7).trimmed().toULongLong(nullptr, 16) & (1ULL << (SIGTERM - 1));
        return false;
    }

    // The process's threads and the keeper on this program's first core, the
    // keeper ahead of them; it then spins there.
    void crowd()
    {
        cpu_set_t mine;
        if (::sched_getaffinity(0, sizeof mine, &mine) != 0)
            return;
        int core = 0;
        while (core < CPU_SETSIZE && !CPU_ISSET(core, &mine))
            ++core;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(core, &one);
        ::sched_setaffinity(0, sizeof one, &one);
        for (const QString& thread : threads())
            ::sched_setaffinity(pid_t(thread.toLong()), sizeof one, &one);
        const sched_param ahead{1};
        ::sched_setscheduler(0, SCHED_FIFO, &ahead);
    }

    pid_t m_pid;
    int m_pidfd;
    std::atomic<bool> m_done{false};
    std::thread m_keeper;
};

// A start waits for its server for as long as the server works or waits
// for a core, whatever the clock says meanwhile: a server kept from running
// for longer than a start used to allow (ten seconds) still starts once it
// runs again, also while the start's own check of its answer is what is
// slow (a crowded machine keeps it waiting for a core past a whole window of
// the wait): the server then listens and idles, and is not the one that
// stands still. One that stands still for the start's bound, before it
// listens or once a question waits on it, is given up with the cause in
// Chinese, ended (the port then never said to be another program's), and no
// client names its port.
TEST(ServerStartsAndStops, AStartWaitsForAServerKeptFromRunningAndGivesUpOnOneThatStandsStill)
{
    struct Case {
        const char* what;
        // How long the server is kept stopped; for good when negative.
        int held_ms;
        // Stopped once it listens on its port, not as soon as the script
        // names it.
        bool once_listening;
        // Seconds each of the start's answer checks keeps a core busy
        // before it asks; none when 0.
        int slow_check_s;
        bool starts;
        QString said;
    };
    const QList<Case> cases = {
        {"kept stopped for 12 s", 12000, false, 0, true, QStringLiteral("服务器已启动")},
        {"kept stopped for 12 s, its answer check slower than the start's window", 12000, false, 25, true,
         QStringLiteral("服务器已启动")},
        {"kept stopped for good", -1, false, 0, false, QStringLiteral("服务器进程停滞了 20 秒")},
        {"kept stopped for good once it listens, its answer check slow", -1, true, 5, false,
         QStringLiteral("服务器进程停滞了 20 秒")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("server-demo"));
        ServerDemo running(folder);
        ASSERT_TRUE(copy_laid_out_demo(folder));
        const QString ini = folder + QStringLiteral("/client1/ini/sys.ini");
        const QString ini_before = file_text(ini);
        const int port = free_port();
        ASSERT_GT(port, 0);
        rv::ChildProcess script;
        QList<QPair<QString, QString>> more;
        if (c.slow_check_s > 0)
            more.append({QStringLiteral("RV_TEST_SLOW_ANSWER_CHECK_S"), QString::number(c.slow_check_s)});
        start_server_script(script, {QStringLiteral("start"), folder, QString::number(port)}, more);
        ASSERT_TRUE(script.waitForStarted());

        // The server's process stopped as soon as the script names it, or
        // once it listens.
        QElapsedTimer waited;
        waited.start();
        pid_t server = 0;
        const auto listens = [port] {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, quint16(port));
            return s.waitForConnected(100);
        };
        while (server == 0 && script.state() == QProcess::Running && waited.elapsed() < 120000) {
            QFile f(folder + QStringLiteral("/server/server.pid"));
            const pid_t pid = f.open(QIODevice::ReadOnly) ? pid_t(QString::fromLatin1(f.readAll()).trimmed().toLong()) : 0;
            if (pid > 0 && (!c.once_listening || listens()) && ::kill(pid, SIGSTOP) == 0)
                server = pid;
            else
                QThread::msleep(5);
        }
        ASSERT_GT(server, 0) << "the script named no server: " << script.readAll().toStdString();
        bool waiting_when_let_go = false;
        std::unique_ptr<KeptStopped> for_good;
        if (c.held_ms >= 0) {
            QElapsedTimer held;
            held.start();
            while (held.elapsed() < c.held_ms && script.state() == QProcess::Running)
                script.waitForFinished(50);
            waiting_when_let_go = script.state() == QProcess::Running;
            ::kill(server, SIGCONT);
        } else {
            for_good = std::make_unique<KeptStopped>(server);
            ASSERT_TRUE(for_good->keeping()) << std::strerror(errno);
        }
        const testsupport::Waited w = testsupport::wait_bounded(script, QStringLiteral("server-demo.sh start"));
        for_good.reset();
        ASSERT_TRUE(w.ended) << w.failure.toStdString();
        const QString output = QString::fromUtf8(script.readAll());
        EXPECT_TRUE(output.contains(c.said)) << output.toStdString();
        if (c.starts) {
            EXPECT_TRUE(waiting_when_let_go) << "the start gave up while its server was kept stopped: "
                                             << output.toStdString();
            EXPECT_EQ(script.exitCode(), 0) << output.toStdString();
            EXPECT_TRUE(file_text(ini).contains(QStringLiteral("server_port=%1").arg(port))) << file_text(ini).toStdString();
            const QStringList out = run_session(folder + QStringLiteral("/client1"));
            EXPECT_TRUE(out.contains(QStringLiteral("main window"))) << text(out);
            continue;
        }
        EXPECT_NE(script.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("端口 %1").arg(port))) << output.toStdString();
        // Its own server, ending, is no other program.
        EXPECT_FALSE(output.contains(QStringLiteral("其他程序"))) << output.toStdString();
        EXPECT_FALSE(output.contains(QStringLiteral("服务器已启动"))) << output.toStdString();
        EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/server/server.pid")));
        EXPECT_EQ(file_text(ini), ini_before);
        // The server it gave up is gone (taken by init once the script ended).
        QElapsedTimer gone;
        gone.start();
        const auto runs = [server] {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(server));
            // "pid (comm) state ...": a process that ended waits as Z.
            return stat.open(QIODevice::ReadOnly) && !stat.readAll().contains(") Z ");
        };
        while (runs() && gone.elapsed() < 60000)
            QThread::msleep(20);
        EXPECT_FALSE(runs()) << "the server given up still runs";
    }
}

// A stop while clients are attached ends the server cleanly: the clients'
// open work rolled back, the databases whole and open again for the next
// start on the same port.
TEST(ServerStartsAndStops, StopWithClientsAttachedEndsTheServerCleanly)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("server-demo"));
    ServerDemo running(folder);
    const int port = start_server_demo(folder);
    ASSERT_GT(port, 0);
    const rv::IniFile ini(folder + QStringLiteral("/client2/ini/sys.ini"));
    const QString user = ini.readString(QStringLiteral("SYS"), QStringLiteral("DBUSER_NO"), QString());
    const QString password = ini.readString(QStringLiteral("SYS"), QStringLiteral("DBUSER_PWD"), QString());
    const QString server = QStringLiteral("127.0.0.1/%1:").arg(port);
    const auto orders = [&](rv::db::Connection& db) {
        return db.scalar(QStringLiteral("SELECT COUNT(*) FROM DEMO_ORDER_M WHERE DOC_NO = 'STOPPED'")).toInt();
    };

    // Clients attached to every database, one of them in the middle of its
    // work.
    std::vector<std::unique_ptr<rv::db::Connection>> clients;
    for (const char* alias : {"rv_sys", "rv_log", "001", "rv_mail", "001"}) {
        auto db = std::make_unique<rv::db::Connection>();
        db->setDatabase(server + QString::fromLatin1(alias));
        db->setUser(user);
        db->setPassword(password);
        db->open();
        db->scalar(QStringLiteral("SELECT 1 FROM RDB$DATABASE"));
        clients.push_back(std::move(db));
    }
    rv::db::Connection& working = *clients.back();
    working.startTransaction();
    working.execute(QStringLiteral("INSERT INTO DEMO_ORDER_M (DOC_NO, CUST_NO) VALUES ('STOPPED', 'C001')"));
    ASSERT_EQ(orders(working), 1);

    QString output;
    ASSERT_TRUE(run_server_script({QStringLiteral("stop"), folder}, output)) << output.toStdString();
    EXPECT_EQ(output.trimmed(), QStringLiteral("服务器已停止")) << output.toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/server/server.pid")));
    // The clients find their connections gone.
    EXPECT_ANY_THROW(clients.front()->scalar(QStringLiteral("SELECT 1 FROM RDB$DATABASE")));
    for (auto& c : clients) {
        try {
            c->close();
        } catch (const std::exception&) {
        }
    }

    // The databases open again as they were, the unfinished work gone.
    for (const char* name : {"rv_sys", "rv_log", "001", "rv_mail"}) {
        auto db = testsupport::open_db(folder + QStringLiteral("/server/db/%1.fdb").arg(QString::fromLatin1(name)), true);
        EXPECT_EQ(db->scalar(QStringLiteral("SELECT COUNT(*) FROM RDB$DATABASE")).toInt(), 1) << name;
        if (QLatin1String(name) == QLatin1String("001")) {
            EXPECT_EQ(orders(*db), 0);
        }
    }
    ASSERT_TRUE(run_server_script({QStringLiteral("start"), folder, QString::number(port)}, output))
        << output.toStdString();
    EXPECT_EQ(refusal(server + QStringLiteral("001"), user, password), QString());
}

// Two clients of the server at once, each in a process of its own: the
// administrator in client1, the ordinary user in client2. They meet at each
// step through files in a folder both can see: a client leaves
// "<step>.<its role>" there and waits for the other's.

const char* const role_env = "RV_SERVER_TEST_ROLE";
const char* const user_env = "RV_SERVER_TEST_USER";
const char* const password_env = "RV_SERVER_TEST_PASSWORD";
const char* const meeting_env = "RV_SERVER_TEST_MEETING";

// How many orders each client saves at the same moment as the other.
const int concurrent_orders = 3;
const QString first_remark = QStringLiteral("FIRST");
const QString second_remark = QStringLiteral("SECOND");
const QString mail_title = QStringLiteral("两个客户端");

// Waits until the other client has come to the step too.
bool meet(const QString& step)
{
    const QDir dir(qEnvironmentVariable(meeting_env));
    const QString role = qEnvironmentVariable(role_env);
    const QString other = role == QStringLiteral("1") ? QStringLiteral("2") : QStringLiteral("1");
    QFile mine(dir.filePath(step + u'.' + role));
    if (!mine.open(QIODevice::WriteOnly))
        return false;
    mine.close();
    QElapsedTimer waited;
    waited.start();
    while (!QFileInfo::exists(dir.filePath(step + u'.' + other))) {
        if (waited.elapsed() > 60000) {
            say(QStringLiteral("alone at ") + step);
            return false;
        }
        QTest::qWait(10);
    }
    return true;
}

rv::GridView* view_of(TF_dbchild* f, const char* table_no)
{
    Ttable_property_rec* t = f->get_table_property(QString::fromLatin1(table_no));
    return t ? TF_dbchild::grid_view(t->grid) : nullptr;
}

QString field_text(TF_dbchild* f, const char* field)
{
    return f->dbc_m->fieldByName(QString::fromLatin1(field))->asString().trimmed();
}

// A click on a row of a grid, on its first column that is in sight (a
// panel beside the grid may cover its first columns).
void click_row(rv::GridView* view, int row)
{
    QTableView* table = view->tableView();
    QPoint at;
    for (int column = 0; column < view->model()->columnCount(); ++column) {
        if (table->isColumnHidden(column))
            continue;
        const QPoint centre = table->visualRect(view->model()->index(row, column)).center();
        if (at.isNull())
            at = centre;
        QWidget* shown = table->window()->childAt(table->viewport()->mapTo(table->window(), centre));
        if (shown && (shown == table || table->isAncestorOf(shown))) {
            at = centre;
            break;
        }
    }
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::qWait(20);
}


// The row of the header grid whose field holds the value, clicked; false
// when the grid lacks it.
bool click_record(TF_dbchild* f, const char* field, const QString& value)
{
    rv::GridView* rows = view_of(f, "01");
    for (int row = 0; row < rows->model()->rowCount(); ++row) {
        click_row(rows, row);
        if (field_text(f, field) == value)
            return true;
    }
    say(QStringLiteral("no record ") + value);
    return false;
}

void click(QToolButton* button)
{
    if (!button->isEnabled())
        say(QStringLiteral("disabled ") + button->objectName());
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::qWait(20);
}

// Text typed over the header's edit control of the field.
void retype(TF_dbchild* f, const char* field, const QString& text)
{
    auto* edit = f->findChild<QLineEdit*>(QStringLiteral("dedt_") + QString::fromLatin1(field));
    if (!edit) {
        say(QStringLiteral("no edit ") + QString::fromLatin1(field));
        return;
    }
    QTest::mouseClick(edit, Qt::LeftButton);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    for (const QChar c : text)
        QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::qWait(20);
    // A list entered with Tab drops down; closed with Esc, or it would take
    // the clicks that follow.
    if (QWidget* popup = QApplication::activePopupWidget()) {
        auto* list = popup->findChild<QAbstractItemView*>();
        QTest::keyClick(list ? static_cast<QWidget*>(list) : popup, Qt::Key_Escape);
        QTest::qWait(20);
        if (QApplication::activePopupWidget())
            say(QStringLiteral("list still open"));
    }
}

rv::ClientDataset* lines_of(TF_dbchild* f)
{
    Ttable_property_rec* t = f->get_table_property(QStringLiteral("02"));
    return t ? t->dataset : nullptr;
}

// A line's cell typed over while modifying: the cell clicked, and typed into
// once no double click can follow.
void retype_cell(TF_dbchild* f, int row, const char* field, const QString& text)
{
    rv::GridView* view = view_of(f, "02");
    const auto& columns = view->model()->columns();
    const auto column = std::find(columns.begin(), columns.end(), view->columnByField(QString::fromLatin1(field)));
    if (column == columns.end()) {
        say(QStringLiteral("no column ") + QString::fromLatin1(field));
        return;
    }
    QTableView* table = view->tableView();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier,
                      table->visualRect(view->model()->index(row, int(column - columns.begin()))).center());
    testsupport::wait_past_double_click(200);
    for (const QChar c : text)
        QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::qWait(20);
}

// The order's lines as "item quantity", in grid order.
QString lines_text(TF_dbchild* f)
{
    rv::ClientDataset* ds = lines_of(f);
    QStringList out;
    for (ds->first(); !ds->eof(); ds->next())
        out << ds->fieldByName(QStringLiteral("ITEM_NO"))->asString().trimmed() + u' ' +
                   ds->fieldByName(QStringLiteral("QTY"))->asString().trimmed();
    ds->first();
    return out.join(u',');
}

// 刷新, then the order clicked again.
bool refresh_order(TF_main* main, TF_dbchild* f, const QString& doc_no)
{
    click(main->tb_main->bt_refresh);
    return click_record(f, "DOC_NO", doc_no);
}

// The program of the menu item with the tag, opened as the user does; its
// form, or none.
TF_dbchild* open_program(TF_main* main, const char* tag)
{
    QList<QAction*> items;
    demochild::clickable_items(main->m_main->actions(), items);
    for (QAction* item : items)
        if (item->property("tag").toString() == QLatin1String(tag)) {
            item->trigger();
            break;
        }
    QTest::qWait(20);
    auto* f = qobject_cast<TF_dbchild*>(main->active_page_form());
    if (!f || !view_of(f, "01")) {
        say(QStringLiteral("no form ") + QString::fromLatin1(tag));
        return nullptr;
    }
    return f;
}

// A save the client expects to be refused: what it saved, the save, whether
// the client still modifies afterwards; then its changes cancelled.
void save_expecting_refusal(Tmain_toolbar* tb, const QString& what)
{
    say(QStringLiteral("saving") + what);
    click(tb->bt_save);
    say(QStringLiteral("still modifying %1").arg(tb->bt_save->isEnabled() ? 1 : 0));
    click(tb->bt_cancel);
}

// The order's lines as 刷新 left them; then the first line's quantity typed
// over and saved.
void save_first_line_again(Tmain_toolbar* tb, TF_dbchild* f, const QString& qty)
{
    say(QStringLiteral("lines refreshed ") + lines_text(f));
    click_row(view_of(f, "02"), 0);
    click(tb->bt_edit);
    retype_cell(f, 0, "QTY", qty);
    click(tb->bt_save);
    say(QStringLiteral("lines saved ") + lines_text(f) + (tb->bt_save->isEnabled() ? " unsaved" : ""));
}

TF_dbchild* open_order_form(TF_main* main)
{
    return open_program(main, "201");
}

// What each client does in 销售订单, opened from its menu item:
// new orders saved at the same moment as the other client's; then both
// modify the remark of SO260001, client1 saves first, client2 after it and is
// refused; client2 cancels, refreshes, reads client1's remark and saves its
// own. Then the same for the quantity of the order's first line.
void two_clients_session(TF_main* main)
{
    const bool first = qEnvironmentVariable(role_env) == QStringLiteral("1");
    Tmain_toolbar* tb = main->tb_main;

    // A mail from client1 to client2 through the mail database on the
    // server: client1 writes it (this system only receives, so it is put on
    // the server the way the mail tools do), client2 opens the mail page and
    // receives it with 收发.
    if (meet(QStringLiteral("logged in"))) {
        if (first) {
            try {
                open_mail_database();
                MailPost mail;
                mail.from = QStringLiteral("admin");
                mail.to = {QStringLiteral("demo")};
                mail.title = mail_title;
                mail.body = QStringLiteral("<p>%1</p>").arg(mail_title).toUtf8();
                post_mail(Dm_Data->morvi_email, mail);
                say(QStringLiteral("mail sent"));
            } catch (const std::exception& e) {
                say(QStringLiteral("mail not sent ") + rv::error_text(e));
            }
            meet(QStringLiteral("mail sent"));
        } else if (meet(QStringLiteral("mail sent"))) {
            if (click_outlook_page(main, QStringLiteral("邮件管理"))) {
                QTest::qWait(20);
                click(tb->bt_refresh);
                auto* nav = qobject_cast<TF_navigate*>(main->F_navigate.data());
                rv::ClientDataset* list = nav ? &nav->dbc_email : nullptr;
                QStringList received;
                if (list && list->active())
                    for (list->first(); !list->eof(); list->next())
                        received << list->fieldByName(QStringLiteral("send_nm"))->asString().trimmed() + u' ' +
                                        list->fieldByName(QStringLiteral("email_title"))->asString().trimmed();
                say(QStringLiteral("mails ") + received.join(u','));
            } else {
                say(QStringLiteral("no mail page"));
            }
        }
    }

    TF_dbchild* f = open_program(main, "201");
    if (!f) {
        QApplication::exit(0);
        return;
    }
    for (int i = 0; i < concurrent_orders; ++i) {
        click_row(view_of(f, "01"), 0);
        click(tb->bt_insert);
        retype(f, "CUST_NO", QStringLiteral("C001"));
        if (!meet(QStringLiteral("order%1").arg(i)))
            break;
        click(tb->bt_save);
        say(QStringLiteral("order ") + field_text(f, "DOC_NO") + (tb->bt_save->isEnabled() ? " unsaved" : ""));
    }

    const QString doc_no = QStringLiteral("SO260001");
    if (meet(QStringLiteral("orders")) && click_record(f, "DOC_NO", doc_no)) {
        click(tb->bt_edit);
        retype(f, "REMARK", first ? first_remark : second_remark);
        if (meet(QStringLiteral("modified"))) {
            if (first) {
                click(tb->bt_save);
                say(QStringLiteral("saved ") + field_text(f, "REMARK"));
                meet(QStringLiteral("first saved"));
            } else if (meet(QStringLiteral("first saved"))) {
                save_expecting_refusal(tb, QString());
                click(tb->bt_refresh);
                if (click_record(f, "DOC_NO", doc_no)) {
                    say(QStringLiteral("refreshed ") + field_text(f, "REMARK"));
                    click(tb->bt_edit);
                    retype(f, "REMARK", second_remark);
                    click(tb->bt_save);
                    say(QStringLiteral("saved ") + field_text(f, "REMARK") +
                        (tb->bt_save->isEnabled() ? " unsaved" : ""));
                }
            }
        }
    }

    // The first line modified by both; client1 saves first.
    if (meet(QStringLiteral("remarks")) && refresh_order(main, f, doc_no)) {
        click_row(view_of(f, "02"), 0);
        click(tb->bt_edit);
        retype_cell(f, 0, "QTY", first ? QStringLiteral("7") : QStringLiteral("8"));
        if (meet(QStringLiteral("line modified"))) {
            if (first) {
                click(tb->bt_save);
                say(QStringLiteral("lines saved ") + lines_text(f));
                meet(QStringLiteral("line saved"));
            } else if (meet(QStringLiteral("line saved"))) {
                save_expecting_refusal(tb, QStringLiteral(" line"));
                if (refresh_order(main, f, doc_no))
                    save_first_line_again(tb, f, QStringLiteral("8"));
            }
        }
    }

    // The second line deleted by client1 while client2 modifies it: client2's
    // save is refused and changes nothing (client1 sees the order as it
    // left it); after 刷新 client2 sees the line gone and saves its change
    // of the line that is left.
    if (meet(QStringLiteral("lines")) && refresh_order(main, f, doc_no)) {
        if (first) {
            if (meet(QStringLiteral("deleting"))) {
                click_row(view_of(f, "02"), 1);
                say(QStringLiteral("deleting ") + lines_of(f)->fieldByName(QStringLiteral("ITEM_NO"))->asString().trimmed() +
                    u' ' + f->cur_table->table_no);
                click(tb->bt_delete);
                say(QStringLiteral("deleted ") + lines_text(f));
                if (meet(QStringLiteral("line deleted")) && meet(QStringLiteral("delete refused"))
                    && refresh_order(main, f, doc_no))
                    say(QStringLiteral("after refusal ") + lines_text(f));
                meet(QStringLiteral("seen"));
            }
        } else {
            click_row(view_of(f, "02"), 1);
            click(tb->bt_edit);
            retype_cell(f, 1, "QTY", QStringLiteral("5"));
            if (meet(QStringLiteral("deleting")) && meet(QStringLiteral("line deleted"))) {
                save_expecting_refusal(tb, QStringLiteral(" deleted line"));
                if (meet(QStringLiteral("delete refused")) && meet(QStringLiteral("seen"))
                    && refresh_order(main, f, doc_no))
                    save_first_line_again(tb, f, QStringLiteral("9"));
            }
        }
    }

    // Each checks its own material code request in 材料编码申请 at the same
    // moment as the other: each gets a code of its own.
    if (meet(QStringLiteral("orders done"))) {
        if (TF_dbchild* requests = open_program(main, "307")) {
            if (click_record(requests, "MR001", first ? QStringLiteral("SQ0003") : QStringLiteral("SQ0004"))
                && meet(QStringLiteral("checking"))) {
                click(tb->bt_check);
                say(QStringLiteral("checked ") + field_text(requests, "MR001") + u' ' +
                    field_text(requests, "CHECKED") + u' ' + field_text(requests, "MR003"));
            }
        }
    }

    meet(QStringLiteral("done"));
    QApplication::exit(0);
}

TEST(DISABLED_ServerTwoClientsChild, Session)
{
    run_client_session(two_clients_session, {qEnvironmentVariable(user_env), qEnvironmentVariable(password_env)});
}

// The lines a client said that start with the word, without it.
QStringList said(const QStringList& lines, const QString& word)
{
    QStringList out;
    for (const QString& l : lines)
        if (l.startsWith(word + u' '))
            out << l.mid(word.size() + 1);
    return out;
}

TEST(ServerTwoClients, NumbersAndCodesApartConflictingSavesRefusedMailDeliveredAndBothUsersLogged)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("server-demo"));
    const QString meeting = dir.filePath(QStringLiteral("meeting"));
    ASSERT_TRUE(QDir().mkpath(meeting));
    ServerDemo running(folder);
    const int port = start_server_demo(folder);
    ASSERT_GT(port, 0);
    // Two material code requests wait for their check.
    {
        QFile password_file(folder + QStringLiteral("/server/sysdba.password"));
        ASSERT_TRUE(password_file.open(QIODevice::ReadOnly));
        const QString password = QString::fromLatin1(password_file.readAll()).trimmed();
        auto through_server = [&](const char* alias, const QStringList& statements) {
            rv::db::Connection db;
            db.setDatabase(QStringLiteral("127.0.0.1/%1:%2").arg(port).arg(QString::fromLatin1(alias)));
            db.setUser(QStringLiteral("SYSDBA"));
            db.setPassword(password);
            db.open();
            for (const QString& sql : statements)
                db.execute(sql);
            db.close();
        };
        const QString request = QStringLiteral(
            "INSERT INTO BOMMR (MR001, MR002, CHECKED, COMPANY, CREATOR, CREATE_DATE, FLAG) "
            "VALUES ('%1', '%2', 'N', 'DEMO', '系统管理员', CURRENT_TIMESTAMP, 0)");
        through_server("001", {request.arg(QStringLiteral("SQ0003"), QStringLiteral("垫片")),
                               request.arg(QStringLiteral("SQ0004"), QStringLiteral("弹簧"))});
    }

    struct Client {
        const char* role;
        const char* user;
        const char* password;
    };
    const Client clients[2] = {{"1", "admin", "admin123"}, {"2", "demo", "demo123"}};
    QProcess processes[2];
    QStringList outs[2];
    for (int i = 0; i < 2; ++i) {
        const Client& c = clients[i];
        start_client_session(processes[i], folder + QStringLiteral("/client") + QString::fromLatin1(c.role),
                             QStringLiteral("DISABLED_ServerTwoClientsChild.Session"),
                             {{role_env, QString::fromLatin1(c.role)},
                              {user_env, QString::fromLatin1(c.user)},
                              {password_env, QString::fromLatin1(c.password)},
                              {meeting_env, meeting}});
    }
    // Each waits for the other at their meetings.
    for (int i = 0; i < 2; ++i)
        outs[i] = client_session_output(processes[i], QStringLiteral("client ") + QString::fromLatin1(clients[i].role),
                                        600000);
    const QStringList& one = outs[0];
    const QStringList& two = outs[1];
    const std::string all = "client1:\n" + text(one) + "\nclient2:\n" + text(two);
    ASSERT_TRUE(one.contains(QStringLiteral("main window")) && two.contains(QStringLiteral("main window"))) << all;
    EXPECT_TRUE(one.contains(QStringLiteral("ended 0")) && two.contains(QStringLiteral("ended 0"))) << all;

    // Orders saved at the same moment: each its own number.
    const QStringList orders = said(one, QStringLiteral("order")) + said(two, QStringLiteral("order"));
    ASSERT_EQ(orders.size(), 2 * concurrent_orders) << all;
    for (const QString& no : orders)
        EXPECT_TRUE(no.startsWith(QStringLiteral("SO")) && !no.contains(u' ')) << all;
    EXPECT_EQ(QSet<QString>(orders.begin(), orders.end()).size(), orders.size()) << all;

    // The same header modified by both: the first save wins, the second is
    // refused, told what happened and what to do, and stays in modify; after 刷新 the
    // second client sees the first one's remark and saves its own.
    EXPECT_EQ(said(one, QStringLiteral("saved")), QStringList{first_remark}) << all;
    // The only box client1 sees is the confirmation of its deletion.
    EXPECT_EQ(boxes(one), QStringList{QStringLiteral("确定要删除当前记录吗?")}) << all;
    const qsizetype saving = two.indexOf(QStringLiteral("saving"));
    ASSERT_GE(saving, 0) << all;
    EXPECT_TRUE(boxes(two.mid(0, saving)).isEmpty()) << all;
    const qsizetype saving_line = two.indexOf(QStringLiteral("saving line"));
    ASSERT_GT(saving_line, saving) << all;
    const QStringList refused = boxes(two.mid(saving, saving_line - saving));
    ASSERT_EQ(refused.size(), 1) << all;
    EXPECT_TRUE(refused.first().contains(QStringLiteral("记录已被其他用户修改或删除"))) << all;
    EXPECT_FALSE(refused.first().contains(QStringLiteral("system error"))) << all;
    // The table as the program names it, never by its internal name.
    EXPECT_TRUE(refused.first().contains(QStringLiteral("订单表头"))) << all;
    EXPECT_FALSE(refused.first().contains(QStringLiteral("DEMO_ORDER_M"))) << all;
    EXPECT_EQ(said(two, QStringLiteral("refreshed")), QStringList{first_remark}) << all;
    EXPECT_EQ(said(two, QStringLiteral("saved")), QStringList{second_remark}) << all;
    // Each refused save leaves the client modifying, its changes kept.
    EXPECT_EQ(two.filter(QStringLiteral("still modifying")), QStringList(3, QStringLiteral("still modifying 1")))
        << all;

    // The same line modified by both: the same, for the line; the line's
    // save is refused by the check of its order's header, which client1's
    // save of the line changed.
    const qsizetype saving_deleted = two.indexOf(QStringLiteral("saving deleted line"));
    ASSERT_GT(saving_deleted, saving_line) << all;
    const QString changed_by_other = QStringLiteral("该主记录已被其它用户更改!");
    EXPECT_EQ(boxes(two.mid(saving_line, saving_deleted - saving_line)), QStringList{changed_by_other}) << all;
    EXPECT_EQ(said(one, QStringLiteral("lines saved")), QStringList{QStringLiteral("P001 7.00,P002 2.00")}) << all;

    // The second line deleted by client1 while client2 modifies it: the
    // same refusal; the refused save changed nothing (client1 still sees
    // the order as it left it); after 刷新 client2 sees the line gone and
    // saves its change of the line left.
    EXPECT_EQ(said(one, QStringLiteral("deleting")), QStringList{QStringLiteral("P002 02")}) << all;
    EXPECT_EQ(said(one, QStringLiteral("deleted")), QStringList{QStringLiteral("P001 8.00")}) << all;
    EXPECT_EQ(boxes(two.mid(saving_deleted)), QStringList{changed_by_other}) << all;
    EXPECT_EQ(said(one, QStringLiteral("after refusal")), QStringList{QStringLiteral("P001 8.00")}) << all;
    EXPECT_EQ(said(two, QStringLiteral("lines refreshed")),
              QStringList({QStringLiteral("P001 7.00,P002 2.00"), QStringLiteral("P001 8.00")}))
        << all;
    EXPECT_EQ(said(two, QStringLiteral("lines saved")),
              QStringList({QStringLiteral("P001 8.00,P002 2.00"), QStringLiteral("P001 9.00")}))
        << all;

    // Requests checked at the same moment: each its own material code.
    const QStringList checked_one = said(one, QStringLiteral("checked"));
    const QStringList checked_two = said(two, QStringLiteral("checked"));
    ASSERT_EQ(checked_one.size(), 1) << all;
    ASSERT_EQ(checked_two.size(), 1) << all;
    EXPECT_TRUE(checked_one.first().startsWith(QStringLiteral("SQ0003 Y MR"))) << all;
    EXPECT_TRUE(checked_two.first().startsWith(QStringLiteral("SQ0004 Y MR"))) << all;
    const QStringList codes = {checked_one.first().section(u' ', 2), checked_two.first().section(u' ', 2)};
    EXPECT_EQ(QSet<QString>(codes.begin(), codes.end()), QSet<QString>({QStringLiteral("MR0002"), QStringLiteral("MR0003")}))
        << all;

    // The mail client1 put on the server reached client2.
    EXPECT_TRUE(one.contains(QStringLiteral("mail sent"))) << all;
    EXPECT_EQ(said(two, QStringLiteral("mails")), QStringList{QStringLiteral("系统管理员 ") + mail_title}) << all;

    // What the databases hold, read once the server has let them go.
    QString output;
    ASSERT_TRUE(run_server_script({QStringLiteral("stop"), folder}, output)) << output.toStdString();
    const QString db = folder + QStringLiteral("/server/db/");
    {
        auto erp = testsupport::open_db(db + QStringLiteral("001.fdb"), true);
        rv::db::Statement st(erp.get());
        st.setSql(QStringLiteral("SELECT DOC_NO FROM DEMO_ORDER_M"));
        st.execute();
        QStringList stored;
        while (st.fetch())
            stored << st.stringValue(0).trimmed();
        for (const QString& no : orders)
            EXPECT_TRUE(stored.contains(no)) << no.toStdString();
        EXPECT_EQ(erp->scalar(QStringLiteral("SELECT REMARK FROM DEMO_ORDER_M WHERE DOC_NO = 'SO260001'"))
                      .toString()
                      .trimmed(),
                  second_remark);
        st.setSql(QStringLiteral("SELECT ITEM_NO, QTY FROM DEMO_ORDER_D WHERE DOC_NO = 'SO260001' ORDER BY REC_ID"));
        st.execute();
        QStringList lines;
        while (st.fetch())
            lines << st.stringValue(0).trimmed() + u' ' + st.stringValue(1).trimmed();
        EXPECT_EQ(lines, QStringList{QStringLiteral("P001 9.00")});
        st.setSql(QStringLiteral("SELECT MR003 FROM BOMMR WHERE MR001 IN ('SQ0003', 'SQ0004') ORDER BY MR001"));
        st.execute();
        QStringList stored_codes;
        while (st.fetch())
            stored_codes << st.stringValue(0).trimmed();
        EXPECT_EQ(stored_codes, codes);
    }
    // The log database holds both users' rows: each opened the order form
    // added its orders, saved its remark and checked its request.
    const QStringList rows = demochild::log_rows(db + QStringLiteral("rv_log.fdb"));
    for (const char* user : {"admin", "demo"})
        for (const char* row : {"login/", "open/201", "add/201", "edit/201", "check/307"})
            EXPECT_TRUE(rows.contains(QString::fromLatin1(row) + u'/' + QString::fromLatin1(user)))
                << row << " " << user << " " << rows.join(u' ').toStdString();
}

} // namespace serverdemo
