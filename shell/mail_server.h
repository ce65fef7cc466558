#pragma once
// The mail database behind the internal mail: its connection (the data
// module's morvi_email, opened once per login from the mail-server columns of
// the system's properties) and the statements the mail client runs on it, in
// the database's own dialect.

#include <QString>

// The server's statements.
namespace mail_sql {
// The mails waiting for the user (not fetched, not withdrawn), oldest first.
// One row per mail even when the user is both recipient and copy recipient.
extern const char* const pending;
extern const char* const attachments; // of one mail, in REC_ID order
extern const char* const recipients;  // of one mail, in REC_ID order
// Marks every row of the user on the mail as fetched.
extern const char* const mark_received;
extern const char* const mail_users;
extern const char* const user_archives;
} // namespace mail_sql

// Opens morvi_email unless it is connected: host, database, user and the
// enciphered password from P_sys_perpty of the current system. An empty host
// means an embedded database file named relative to the program folder; such
// a name that is absolute or climbs out with ".." is refused. Raises
// rv::Error with the reason.
void open_mail_database();

// The file below the program folder that a relative database name means, or
// an empty text when the name is absolute or leaves the folder.
QString mail_database_file(const QString& name);

// Runs CHK_HAS_NEW_EMAIL for the user: true when new mail waits.
bool mail_waiting(const QString& user_no);
