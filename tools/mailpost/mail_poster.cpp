/*
 * Stores one mail as an EMAIL row, one EMAIL_USERS row for each recipient entry and one EMAIL_ATT
 * row for each attachment, joined by a mail number drawn at the start. The rows go in within a
 * single transaction, so a failed insert or an unknown user leaves no part of the mail behind. The
 * demo mail is built in memory, with a chart drawn on the spot, and is then handed to post_mail
 * like a mail of one's own.
 */
#include "tools/mailpost/mail_poster.h"

#include "platform/db/connection.h"
#include "platform/db/params.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

namespace {

// An invalid value from the query is taken as an unknown user. The exception it raises makes
// post_mail roll back rows already inserted, since recipients are looked up after the EMAIL row is
// written.
QString user_name(rv::db::Connection& db, const QString& user_no)
{
    rv::db::Params p;
    p.add(QStringLiteral("user_no")).setValue(user_no);
    const QVariant nm = db.scalar(QStringLiteral("SELECT USER_NM FROM P_USERS WHERE USER_NO = :user_no"), p);
    if (!nm.isValid())
        throw MailPostError(QStringLiteral("邮件用户不存在: ") + user_no);
    return nm.toString().trimmed();
}

// Draws shapes without text, because text needs the fonts of a QGuiApplication and rv_mailpost
// runs a plain QCoreApplication.
QByteArray chart_png()
{
    QImage img(240, 120, QImage::Format_ARGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    const QColor colours[] = {QColor(70, 130, 200), QColor(80, 160, 90), QColor(220, 140, 60), QColor(160, 90, 180)};
    const int heights[] = {60, 90, 40, 75};
    // The bars stand on the line y = 110, so the top is 110 minus the height. The second bar (i =
    // 1, height 90) starts at x 75, y 20; the last one ends at x 225, inside the axis from 10 to
    // 230.
    for (int i = 0; i < 4; ++i)
        p.fillRect(20 + i * 55, 110 - heights[i], 40, heights[i], colours[i]);
    p.setPen(QPen(Qt::black, 2));
    p.drawLine(10, 110, 230, 110);
    // The painter must let go of the image before it is saved.
    p.end();
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return png;
}

} // namespace

int post_mail(rv::db::Connection& db, const MailPost& mail)
{
    try {
        db.startTransaction();
        // A generator's value is not given back by a rollback, so a failed post leaves a gap in
        // the numbers, and two posters cannot draw the same one.
        const int id = db.scalar(QStringLiteral("SELECT NEXT VALUE FOR G_EMAIL_ID FROM RDB$DATABASE")).toInt();
        rv::db::Params m;
        m.add(QStringLiteral("id")).setValue(id);
        m.add(QStringLiteral("user_no")).setValue(mail.from);
        m.add(QStringLiteral("user_nm")).setValue(user_name(db, mail.from));
        m.add(QStringLiteral("title")).setValue(mail.title);
        m.add(QStringLiteral("data")).setValue(mail.body);
        m.add(QStringLiteral("sent")).setValue(mail.sent.isValid() ? mail.sent : QDateTime::currentDateTime());
        // This flag has to agree with the EMAIL_ATT rows written below, so both are derived from
        // the same list.
        m.add(QStringLiteral("has_att")).setValue(mail.attachments.isEmpty() ? QStringLiteral("N") : QStringLiteral("Y"));
        m.add(QStringLiteral("grade")).setValue(mail.grade);
        db.execute(QStringLiteral("INSERT INTO EMAIL (EMAIL_ID, USER_NO, EMAIL_TYPE, USER_NM, EMAIL_TITLE, EMAIL_DATA, "
                                  "CREATE_DATE, HAS_ATT, ENABLE, EMAIL_GRADE) VALUES (:id, :user_no, '3', :user_nm, "
                                  ":title, :data, :sent, :has_att, 'Y', :grade)"),
                   m);
        // Type "1" marks a recipient and "2" a copy recipient. The lists are not merged: a user
        // named in both gets two rows, told apart by REC_ID from its own generator.
        auto add_user = [&](const QString& user_no, const char* type) {
            rv::db::Params u;
            u.add(QStringLiteral("user_no")).setValue(user_no);
            u.add(QStringLiteral("id")).setValue(id);
            u.add(QStringLiteral("user_nm")).setValue(user_name(db, user_no));
            u.add(QStringLiteral("type")).setValue(QString::fromLatin1(type));
            db.execute(QStringLiteral("INSERT INTO EMAIL_USERS (REC_ID, USER_NO, EMAIL_ID, USER_NM, USER_TYPE, "
                                      "EMAIL_TYPE, IS_READ, IS_REC) VALUES (NEXT VALUE FOR G_EMAIL_USERS_REC, "
                                      ":user_no, :id, :user_nm, :type, '2', 'N', 'N')"),
                       u);
        };
        for (const QString& u : mail.to)
            add_user(u, "1");
        for (const QString& u : mail.copy_to)
            add_user(u, "2");
        // Attachment numbers start at 1 within the mail, in list order; REC_ID here does not come
        // from a generator.
        int rec = 0;
        for (const MailAttachment& a : mail.attachments) {
            rv::db::Params p;
            p.add(QStringLiteral("id")).setValue(id);
            p.add(QStringLiteral("rec")).setValue(++rec);
            p.add(QStringLiteral("nm")).setValue(a.name);
            p.add(QStringLiteral("data")).setValue(a.data);
            p.add(QStringLiteral("ext")).setValue(a.ext);
            p.add(QStringLiteral("type")).setValue(a.picture ? QStringLiteral("2") : QStringLiteral("1"));
            db.execute(QStringLiteral("INSERT INTO EMAIL_ATT (EMAIL_ID, REC_ID, ATT_NM, DATA, DATA_EXT, ATT_TYPE) "
                                      "VALUES (:id, :rec, :nm, :data, :ext, :type)"),
                       p);
        }
        db.commit();
        return id;
    } catch (const MailPostError&) {
        // Already carries a message for the user, so it is passed on unchanged after the rollback.
        db.rollback();
        throw;
    } catch (const rv::db::DbError& e) {
        // Database errors are turned into MailPostError, so a caller gets one type for a refused
        // user and a failed insert.
        db.rollback();
        throw MailPostError(QStringLiteral("写入邮件失败: ") + e.message());
    }
}

MailPost demo_mail()
{
    MailPost m;
    m.from = QStringLiteral("admin");
    m.to = {QStringLiteral("admin")};
    m.copy_to = {QStringLiteral("demo")};
    m.title = QStringLiteral("本月销售简报");
    // The image path ends in chart.png, the name of the picture attachment below; change the two
    // together.
    m.body = QStringLiteral("<html><body><h3>本月销售简报</h3><p>各位好：</p>"
                            "<p>本月销售订单已全部录入系统,附件为说明文件。各类产品的销量如下图：</p>"
                            "<p><img src=\"/jpg/chart.png\"></p><p>系统管理员</p></body></html>")
                 .toUtf8();
    m.attachments = {
        {QStringLiteral("销售说明"), QStringLiteral(".txt"), false,
         QStringLiteral("销售说明\n1. 订单已审核。\n2. 请在月底前核对客户资料。\n").toUtf8()},
        {QStringLiteral("chart.png"), QStringLiteral(".png"), true, chart_png()},
    };
    return m;
}
