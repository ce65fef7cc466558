#pragma once
// A suite of client sessions on one server demo whose log database can hold
// a save between the prepares of its databases: laying the demo out takes
// the longest, so the suite shares one. A session that sets the user-session
// context RV_TEST_HOLD to '1' and writes log rows in a transaction announces
// it in RV_TEST_ARRIVED at its commit (and when, by the server's clock), then
// waits for the row of RV_TEST_HOLD that the test keeps locked (for as long
// as the test holds it: the clients' own waits for a lock end after a few
// seconds each, and the trigger waits again).

#include "demo_child.h"
#include "server_demo.h"
#include "support/limbo_states.h"

#include "core/dm_data.h"
#include "dataform/dbchild.h"
#include "platform/db/connection.h"
#include "shell/main_window.h"
#include "shell/toolbar.h"
#include "platform/db/limbo.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <unistd.h>
#include <vector>

namespace serverdemo {

// A new order for customer C001 entered in 销售订单 (the first order
// clicked, then 增加), not saved.
inline void enter_order(TF_main* main, TF_dbchild* f)
{
    click_row(view_of(f, "01"), 0);
    click(main->tb_main->bt_insert);
    retype(f, "CUST_NO", QStringLiteral("C001"));
}

// The word, the order's 订单号, and " unsaved" while 保存 can still be
// clicked.
inline void say_order(const char* word, TF_main* main, TF_dbchild* f)
{
    demochild::say(QString::fromLatin1(word) + u' ' + field_text(f, "DOC_NO") +
                   (main->tb_main->bt_save->isEnabled() ? QStringLiteral(" unsaved") : QString()));
}

// The session's next save asks the log database for the test's hold (see
// HeldServerSuite).
inline void ask_for_the_hold()
{
    Dm_Data->morvi_log.scalar(
        QStringLiteral("select rdb$set_context('USER_SESSION', 'RV_TEST_HOLD', '1') from rdb$database"));
}

// A save held in its commit with every part prepared: the note of its parts,
// which the commit writes before its first part commits, is leased here, and
// the save's opening of it waits until the lease is let go. The kernel
// breaks a lease kept longer than /proc/sys/fs/lease-break-time after the
// save asked for it, and the save then goes on: release() tells.
class HeldNote {
public:
    explicit HeldNote(const QString& file)
    {
        // The lease's holder is told of the save's opening by SIGIO, which
        // would end this program.
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGIO, &ignore, &m_sigio);
        QDir().mkpath(QFileInfo(file).path());
        if (QFile f(file); !f.exists() && !f.open(QIODevice::WriteOnly)) {
            m_failure = file + QStringLiteral(": ") + f.errorString();
            return;
        }
        m_fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
        if (m_fd < 0 || ::fcntl(m_fd, F_SETLEASE, F_RDLCK) != 0)
            m_failure = file + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
        QFile limit(QStringLiteral("/proc/sys/fs/lease-break-time"));
        if (limit.open(QIODevice::ReadOnly))
            m_break_s = std::max(1, QString::fromLatin1(limit.readAll()).trimmed().toInt());
    }
    ~HeldNote()
    {
        release();
        sigaction(SIGIO, &m_sigio, nullptr);
    }
    HeldNote(const HeldNote&) = delete;
    HeldNote& operator=(const HeldNote&) = delete;

    // Empty once the note is leased; else what failed (also what the wait
    // for the save ran into).
    QString failure() const { return m_failure; }

    // Waits until the saver opens the note to write it (every part of its
    // save prepared); false when it did not within the bound, or ended, or
    // `went_wrong` tells (not empty) that it went past that point without
    // it: the wait ends at once then, with what it told in failure().
    bool wait_for_the_save(QProcess& saver, int wait_ms, const std::function<QString()>& went_wrong = {})
    {
        QElapsedTimer waited;
        waited.start();
        while (m_fd >= 0 && waited.elapsed() < wait_ms && saver.state() == QProcess::Running) {
            // A lease being broken reads as what it is broken to.
            if (::fcntl(m_fd, F_GETLEASE) == F_UNLCK) {
                m_asked.start();
                return true;
            }
            if (went_wrong) {
                if (const QString wrong = went_wrong(); !wrong.isEmpty()) {
                    m_failure = wrong;
                    return false;
                }
            }
            QThread::msleep(10);
        }
        if (m_failure.isEmpty())
            m_failure = saver.state() == QProcess::Running
                ? QStringLiteral("timed out after %1 s").arg(wait_ms / 1000)
                : QStringLiteral("the client ended");
        return false;
    }

    // The save goes on. False when the kernel had let it go already: it was
    // held longer than the lease may be.
    bool release()
    {
        if (m_fd < 0)
            return true;
        const bool held = !m_asked.isValid() || m_asked.elapsed() < (m_break_s - 1) * 1000LL;
        ::fcntl(m_fd, F_SETLEASE, F_UNLCK);
        ::close(m_fd);
        m_fd = -1;
        return held;
    }

    int break_seconds() const { return m_break_s; }

private:
    int m_fd = -1;
    int m_break_s = 45;
    QElapsedTimer m_asked;
    QString m_failure;
    struct sigaction m_sigio {};
};

// The business, system and log databases, in that order, attached as SYSDBA
// on the server `server` names ("host/port:"): another client's own
// attachments, for a resolver a child runs.
inline std::vector<std::unique_ptr<rv::db::Connection>> attach_the_three(const QString& server,
                                                                        const QString& password)
{
    std::vector<std::unique_ptr<rv::db::Connection>> out;
    for (const char* alias : {"001", "rv_sys", "rv_log"}) {
        out.push_back(std::make_unique<rv::db::Connection>());
        out.back()->setDatabase(server + QString::fromLatin1(alias));
        out.back()->setUser(QStringLiteral("SYSDBA"));
        out.back()->setPassword(password);
        out.back()->open();
    }
    return out;
}

class HeldServerSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        folder = dir->filePath(QStringLiteral("server-demo"));
        running = new ServerDemo(folder);
        port = start_server_demo(folder);
        if (port <= 0)
            return;
        QFile pw(folder + QStringLiteral("/server/sysdba.password"));
        if (pw.open(QIODevice::ReadOnly))
            password = QString::fromUtf8(pw.readAll()).trimmed();
        try {
            auto log = open(QStringLiteral("rv_log"));
            log->execute(QStringLiteral("create table RV_TEST_HOLD (N integer)"));
            log->execute(QStringLiteral("create table RV_TEST_ARRIVED (TX bigint, ARRIVED_AT timestamp)"));
            log->execute(QStringLiteral("insert into RV_TEST_HOLD values (0)"));
            log->execute(QStringLiteral(
                "create trigger RV_TEST_HOLD_PREPARE on transaction commit as "
                "declare done integer; "
                "begin "
                "  if (rdb$get_context('USER_SESSION', 'RV_TEST_HOLD') = '1' and "
                "      exists (select 1 from P_SYS_LOGM where rdb$record_version = current_transaction)) then "
                "  begin "
                "    done = rdb$set_context('USER_SESSION', 'RV_TEST_HOLD', null); "
                "    in autonomous transaction do insert into RV_TEST_ARRIVED values (current_transaction, current_timestamp); "
                "    while (1 = 1) do "
                "    begin "
                "      update RV_TEST_HOLD set N = N + 1; "
                "      leave; "
                "      when gdscode deadlock, gdscode lock_conflict, gdscode lock_timeout do begin end "
                "    end "
                "  end "
                "end"));
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
            port = 0;
        }
    }

    static void TearDownTestSuite()
    {
        delete running;
        running = nullptr;
        delete dir;
        dir = nullptr;
        port = 0;
    }

    void TearDown() override
    {
        erp.reset();
        sys.reset();
        log.reset();
    }

    // The test's own connections, for reading what the clients left.
    void connect_checks()
    {
        erp = open(QStringLiteral("001"));
        sys = open(QStringLiteral("rv_sys"));
        log = open(QStringLiteral("rv_log"));
    }

    static std::unique_ptr<rv::db::Connection> open(const QString& alias)
    {
        auto c = std::make_unique<rv::db::Connection>();
        c->setDatabase(QStringLiteral("127.0.0.1/%1:%2").arg(port).arg(alias));
        c->setUser(QStringLiteral("SYSDBA"));
        c->setPassword(password);
        c->open();
        return c;
    }

    static QString client(int n) { return folder + QStringLiteral("/client%1").arg(n); }

    // A client session on client<n>: this program running the named child
    // test, with the variables given besides.
    static void start_client(QProcess& p, int n, const QString& test, const QList<QPair<QString, QString>>& more = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(client_env), client(n));
        for (const auto& [name, value] : more)
            env.insert(name, value);
        env.insert(QStringLiteral("RV_SERVER_TEST_MAIL"), QStringLiteral("0"));
        demochild::start(p, env, test);
        ASSERT_TRUE(p.waitForStarted());
    }

    // The log part of the next save that asks for the hold waits in its
    // prepare (the business and system parts prepared before it) for as
    // long as the connection returned holds the row it waits for.
    std::unique_ptr<rv::db::Connection> hold_the_log_prepare()
    {
        log->execute(QStringLiteral("delete from RV_TEST_ARRIVED"));
        auto hold = open(QStringLiteral("rv_log"));
        hold->startTransaction();
        hold->execute(QStringLiteral("update RV_TEST_HOLD set N = N + 1"));
        return hold;
    }

    // Waits until the saving client's log part is held in its prepare. A
    // client that went past the hold without it (`went_wrong` not empty: its
    // save ended) fails the wait at once.
    bool wait_for_the_hold(QProcess& saver, const std::function<QString()>& went_wrong = {})
    {
        QElapsedTimer waited;
        waited.start();
        QString wrong;
        while (waited.elapsed() < 90000 && saver.state() == QProcess::Running) {
            if (log->scalar(QStringLiteral("select count(*) from RV_TEST_ARRIVED")).toLongLong() > 0)
                return true;
            if (went_wrong && !(wrong = went_wrong()).isEmpty())
                break;
            QThread::msleep(20);
        }
        ADD_FAILURE() << (!wrong.isEmpty() ? wrong.toStdString() + ": "
                          : saver.state() == QProcess::Running ? std::string("timed out after 90 s: ")
                                                                : std::string("the client ended: "))
                      << "the save never came to the hold: " << saver.readAllStandardOutput().toStdString();
        return false;
    }

    // RV_LIMBO_ROW, for the limbo states a test makes, in the database.
    static void make_limbo_table(rv::db::Connection& c)
    {
        if (c.scalar(QStringLiteral("select count(*) from RDB$RELATIONS where RDB$RELATION_NAME = '%1'")
                         .arg(QString::fromLatin1(limbostates::table)))
                .toLongLong() == 0)
            c.execute(limbostates::table_ddl());
    }

    // The file in which the session on client<n> notes its save's parts.
    static QString parts_note_of(int n, qint64 pid)
    {
        return limbostates::parts_note_of(client(n) + QStringLiteral("/temp"), pid);
    }

    // What a client session wrote, once it ended (killed when it did not).
    // A session ends by itself when it stands at one step too long (see
    // step_watch.h); standing still is judged by its steps alone, and the
    // wait here gives up a little after the session should have.
    static QStringList output_of(QProcess& p, int wait_ms)
    {
        const qint64 still_ms = std::max<qint64>(wait_ms, (testsupport::step_bound_s() + 60) * 1000LL);
        if (const testsupport::Waited w =
                testsupport::wait_bounded(p, QStringLiteral("a client session"), {wait_ms, still_ms, true});
            !w.ended) {
            ADD_FAILURE() << w.failure.toStdString();
            return {};
        }
        return QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    }

    // The lines a client wrote to its record of limbo transactions.
    static QStringList limbo_log(int n)
    {
        QFile f(client(n) + QStringLiteral("/temp/limbo.log"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    // What an earlier test left in limbo in the three databases (a save cut
    // off by a killed server that did not start again, a client killed in
    // its commit) is ended before this one reads them: each test starts
    // from databases whose rows can all be read. This program's own
    // transactions are ended as a client's attach ends them; any other left
    // (another program's) is rolled back by hand, as the administrator would.
    // Said on the output, so that the test that left it can be found.
    void end_what_earlier_tests_left_in_limbo()
    {
        const QList<rv::db::Connection*> all = {erp.get(), sys.get(), log.get()};
        for (rv::db::Connection* c : all) {
            QList<rv::db::Connection*> others = all;
            others.removeOne(c);
            for (const rv::db::LimboResolution& r : rv::db::resolve_limbo(*c, others))
                std::printf("left in limbo by an earlier test: %s#%llu, ended: %s\n", qPrintable(r.database),
                            static_cast<unsigned long long>(r.transaction),
                            r.action == rv::db::LimboResolution::Action::Committed    ? "committed"
                            : r.action == rv::db::LimboResolution::Action::RolledBack ? "rolled back"
                                                                                      : "left");
        }
        for (rv::db::Connection* c : all)
            for (quint64 t : rv::db::limbo_transactions(*c)) {
                std::printf("left in limbo by an earlier test: %s#%llu, rolled back by hand\n",
                            qPrintable(c->database()), static_cast<unsigned long long>(t));
                roll_back_by_hand(*c, t);
            }
        std::fflush(stdout);
        for (rv::db::Connection* c : all)
            ASSERT_TRUE(rv::db::limbo_transactions(*c).isEmpty())
                << c->database().toStdString() << ": a transaction in limbo that could not be ended";
    }

    // What the administrator does with another program's transaction in
    // limbo in the connection's database: rolls it back by hand.
    static void roll_back_by_hand(rv::db::Connection& c, quint64 transaction)
    {
        const QString error =
            limbostates::end_by_hand(c.database(), QStringLiteral("SYSDBA"), password, transaction, false);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    }

    void expect_no_limbo()
    {
        for (rv::db::Connection* c : {erp.get(), sys.get(), log.get()})
            EXPECT_TRUE(rv::db::limbo_transactions(*c).isEmpty()) << c->database().toStdString();
    }

    static inline QTemporaryDir* dir = nullptr;
    static inline QString folder;
    static inline ServerDemo* running = nullptr;
    static inline int port = 0;
    static inline QString password;
    std::unique_ptr<rv::db::Connection> erp, sys, log;
};

} // namespace serverdemo
