#pragma once
// Builds a demo installation: both programs, ini/sys.ini (local mode),
// ini/lang.ini, the system, log and business databases as embedded files
// with the demo data of schema/, the metadata cache of the demo system and
// the empty folders an installation has.

#include "platform/sys/error.h"

#include <QList>
#include <QString>
#include <stdexcept>

class DemoError : public rv::Error {
public:
    using rv::Error::Error;
};

struct DemoOptions {
    QString folder;      // the installation folder (created when missing)
    QString schema_dir;  // sys.sql, log.sql, business.sql, demo_sys.sql, demo_business.sql
    QString program_dir; // folder holding RV_ERP and rv_urp; empty: no programs copied
    // A site's: the administrators' password, every other user locked;
    // empty: the demo's own passwords.
    QString site_administrator_password;
};

// The longest password the users' table holds enciphered.
inline constexpr int max_password_length = 40;

// The demo system and its users; the passwords are stored enciphered.
inline constexpr const char* demo_sys_id = "5";

struct DemoUser {
    QString user_no;
    QString password;
    bool administrator;
};
QList<DemoUser> demo_users();

// The permission-management system and its users (admin, and mgr: a manager
// who is no administrator).
inline constexpr const char* purview_sys_id = "9";
QList<DemoUser> purview_demo_users();

// The keyed messages written to ini/lang.ini: "key=text" lines.
QStringList demo_lang_lines();

// Builds the installation. Nothing that exists is overwritten: when the
// folder already holds an installation's databases or sys.ini the build is
// refused. On failure every file this build made is removed again.
// Raises DemoError.
void build_demo_installation(const DemoOptions& options);
