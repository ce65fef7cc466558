#pragma once
// Puts mails into the mail database's server tables (EMAIL, EMAIL_USERS,
// EMAIL_ATT), as the tools that write mails do: the client only receives.

#include "platform/sys/error.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace rv::db {
class Connection;
}

class MailPostError : public rv::Error {
public:
    using rv::Error::Error;
};

struct MailAttachment {
    QString name;     // ATT_NM
    QString ext;      // DATA_EXT, with its dot
    bool picture = false;
    QByteArray data;
};

struct MailPost {
    QString from;           // sender's user number
    QStringList to;         // recipients' user numbers
    QStringList copy_to;    // copy recipients' user numbers
    QString title;
    QByteArray body;        // HTML as delivered
    QDateTime sent;         // now when not valid
    QString grade = QStringLiteral("1");
    QList<MailAttachment> attachments;
};

// Inserts the mail in one transaction; names come from the mail side's
// P_USERS (an unknown user number is refused). Returns the mail's number.
int post_mail(rv::db::Connection& db, const MailPost& mail);

// The demo mail: from admin to admin, with demo as copy recipient, a text
// file and a picture shown in the body.
MailPost demo_mail();
