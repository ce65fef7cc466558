#pragma once
// The demo on a Firebird server of its own, for the tests that run clients
// against it: scripts/server-demo.sh started on a free port, stopped however
// the test ends.

#include "platform/sys/process.h"
#include "support/bounded_child.h"
#include "support/schema_db.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <gtest/gtest.h>

class QToolButton;
class TF_dbchild;
class TF_main;
namespace rv {
class GridView;
}

namespace serverdemo {

// The client installation a child session runs on.
inline const char* const client_env = "RV_SERVER_TEST_CLIENT";

// The program's start-up as admin on the client installation, in a process
// of its own, ended once its main window shows (the mail page opened first
// when asked); its output lines.
QStringList run_session(const QString& folder, bool open_mail = false);
std::string text(const QStringList& lines);
// The texts of the message boxes in a child's output.
QStringList boxes(const QStringList& lines);

// 销售订单 opened from the main window's menu; nullptr (and said) when it
// does not open.
TF_dbchild* open_order_form(TF_main* main);
rv::GridView* view_of(TF_dbchild* f, const char* table_no);
QString field_text(TF_dbchild* f, const char* field);
// A click on a row of a grid, on its first visible column.
void click_row(rv::GridView* view, int row);
// The row of the header grid whose field holds the value, clicked; false
// (and said) when the grid lacks it.
bool click_record(TF_dbchild* f, const char* field, const QString& value);
void click(QToolButton* button);
// Text typed over the header's edit control of the field.
void retype(TF_dbchild* f, const char* field, const QString& text);
// A line's cell of 销售订单 clicked and typed over (then Tab).
void retype_cell(TF_dbchild* f, int row, const char* field, const QString& text);
// The order's lines as "item quantity", in grid order; the first line
// current afterwards.
QString lines_text(TF_dbchild* f);

// A port no server listens on.
inline int free_port()
{
    QTcpServer s;
    if (!s.listen(QHostAddress::LocalHost, 0))
        return 0;
    return s.serverPort();
}

inline QString server_script()
{
    // Beside the schema folder this build's tests use.
    return QDir(testsupport::schema_dir()).filePath(QStringLiteral("../scripts/server-demo.sh"));
}

// scripts/server-demo.sh with the arguments, the programs of this build.
inline bool run_server_script(const QStringList& args, QString& output)
{
    // The server it starts must be able to take the stop's SIGTERM, whatever
    // this test program blocks for itself: started as the client starts
    // its children.
    rv::ChildProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("RV_BIN"), QCoreApplication::applicationDirPath());
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("bash"), QStringList{server_script()} + args);
    // A start takes a few seconds of work; on a crowded machine it may wait
    // far longer for a core, which is no fault of the script.
    const testsupport::Waited w = testsupport::wait_bounded(p, QStringLiteral("server-demo.sh ") + args.join(u' '));
    if (!w.ended) {
        output = w.failure;
        return false;
    }
    output = QString::fromUtf8(p.readAll());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The server of the folder, stopped however the test ends.
class ServerDemo {
public:
    explicit ServerDemo(const QString& folder) : m_folder(folder) {}
    ~ServerDemo()
    {
        QString output;
        run_server_script({QStringLiteral("stop"), m_folder}, output);
    }
    ServerDemo(const ServerDemo&) = delete;
    ServerDemo& operator=(const ServerDemo&) = delete;

private:
    QString m_folder;
};

// Lays the server demo out in the folder and starts its server on a free
// port; the port, or 0 after a failure of the test.
inline int start_server_demo(const QString& folder)
{
    if (!QFileInfo(QStringLiteral("/usr/sbin/firebird")).isExecutable()) {
        ADD_FAILURE() << "the Firebird server is missing: scripts/install-deps.sh installs firebird3.0-server";
        return 0;
    }
    const int port = free_port();
    QString output;
    if (port <= 0 || !run_server_script({QStringLiteral("start"), folder, QString::number(port)}, output)) {
        ADD_FAILURE() << "the server did not start: " << output.toStdString();
        return 0;
    }
    return port;
}

} // namespace serverdemo
