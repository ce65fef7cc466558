// rv_mailpost <installation folder>: puts the demo mail (a text file and a
// picture attached) into the installation's mail database db/rv_mail.fdb.
// rv_mailpost --database <mail database> [--from u] [--to u,u] [--cc u,u]
//             [--title t] [--body <html file>] [--file <file>]... [--picture <file>]...
// posts a mail of one's own. The embedded database allows one process at a
// time: run it while the program is not logged in. A mail database on a server
// is named host:alias or host/port:alias; the password of SYSDBA there comes
// from the environment variable RV_DB_PASSWORD, never from the command line.

#include "tools/mailpost/mail_poster.h"

#include "platform/db/connection.h"
#include "platform/sys/termination.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCoreApplication>
#include <cstdio>

namespace {
void print(FILE* to, const QString& text)
{
    std::fprintf(to, "%s\n", text.toLocal8Bit().constData());
}

QByteArray read_file(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw MailPostError(QStringLiteral("无法读取文件: ") + path);
    return f.readAll();
}

MailAttachment attachment(const QString& path, bool picture)
{
    const QFileInfo info(path);
    MailAttachment a;
    a.picture = picture;
    a.data = read_file(path);
    a.ext = info.suffix().isEmpty() ? QString() : QStringLiteral(".") + info.suffix();
    a.name = picture ? info.fileName() : info.completeBaseName();
    return a;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    rv::install_termination_handler({}, 0);
    const QStringList args = app.arguments().mid(1);
    try {
        QString database;
        MailPost mail;
        if (args.size() == 1 && !args[0].startsWith(u'-')) {
            database = QDir(args[0]).filePath(QStringLiteral("db/rv_mail.fdb"));
            mail = demo_mail();
        } else {
            mail.from = QStringLiteral("admin");
            mail.title = QStringLiteral("(无标题)");
            for (int i = 0; i + 1 < args.size(); i += 2) {
                const QString& k = args[i];
                const QString& v = args[i + 1];
                if (k == QStringLiteral("--database")) database = v;
                else if (k == QStringLiteral("--from")) mail.from = v;
                else if (k == QStringLiteral("--to")) mail.to = v.split(u',', Qt::SkipEmptyParts);
                else if (k == QStringLiteral("--cc")) mail.copy_to = v.split(u',', Qt::SkipEmptyParts);
                else if (k == QStringLiteral("--title")) mail.title = v;
                else if (k == QStringLiteral("--body")) mail.body = read_file(v);
                else if (k == QStringLiteral("--file")) mail.attachments << attachment(v, false);
                else if (k == QStringLiteral("--picture")) mail.attachments << attachment(v, true);
                else throw MailPostError(QStringLiteral("未知的参数: ") + k);
            }
            if (args.size() % 2 != 0 || database.isEmpty() || (mail.to.isEmpty() && mail.copy_to.isEmpty()))
                throw MailPostError(QStringLiteral("用法: rv_mailpost <安装文件夹> | rv_mailpost --database <邮件数据库 | 主机[/端口]:别名> "
                                                   "--to <用户,...> [--cc <用户,...>] [--from <用户>] [--title <标题>] "
                                                   "[--body <HTML文件>] [--file <文件>]... [--picture <图片>]..."));
        }
        const bool on_server = !QFileInfo::exists(database) && database.contains(u':');
        if (!on_server && !QFileInfo(database).isFile())
            throw MailPostError(QStringLiteral("找不到邮件数据库: ") + database);
        rv::db::Connection db;
        db.setDatabase(database);
        db.setUser(QStringLiteral("SYSDBA"));
        if (on_server)
            db.setPassword(qEnvironmentVariable("RV_DB_PASSWORD"));
        db.open();
        const int id = post_mail(db, mail);
        db.close();
        print(stdout, QStringLiteral("已写入邮件 %1: %2").arg(id).arg(mail.title));
    } catch (const rv::Error& e) {
        print(stderr, e.message());
        return 1;
    }
    return 0;
}
