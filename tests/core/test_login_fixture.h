#pragma once
// An installation folder of its own for the login and start-up tests: ini/,
// db/ with real embedded databases made from schema/*.sql, data/, and the
// session globals and data module set up as the start-up leaves them before
// the login.

#include "support/schema_db.h"

#include "core/cipher.h"
#include "core/config.h"
#include "core/db_helpers.h"
#include "core/dm_data.h"
#include "core/globals.h"
#include "core/login_checks.h"
#include "core/main_window_seam.h"
#include "platform/db/connection.h"
#include "platform/sys/messages.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace logintest {

using testsupport::params;

inline const char* const langIni =
    "[ch]\n"
    "call_prc_err=调用过程出错\n"
    "load_sys_data_err=加载系统资料出错\n"
    "user_noexists=该用户不存在\n"
    "database_nosel=请选择数据库\n"
    "Panels01=电脑:\n"
    "Panels02=IP:\n"
    "user_password_dif=两次输入的密码不一致\n"
    "user_password_same=新密码与旧密码相同\n"
    "bt_repassword=保存更改\n";

struct UserRow {
    QString user_no;
    QString user_nm;
    QString password; // plain; stored enciphered
    QString is_administrator;
    QVariant is_locked;
    QVariant pwd_num;
    QVariant avail_date;
    QVariant out_date;
    QVariant avail_days;
    QVariant password_days;
    QVariant changepassword_date;
    QVariant is_purview;
};

class Installation {
public:
    QTemporaryDir dir;

    Installation()
    {
        for (const char* sub : {"ini", "db", "data", "help"})
            QDir(dir.path()).mkpath(QString::fromLatin1(sub));
        writeFile("ini/lang.ini", langIni);
    }

    QString root() const { return dir.path(); }
    QString path(const QString& rel) const { return dir.filePath(rel); }

    void writeFile(const QString& rel, const QByteArray& bytes) const
    {
        QFile f(path(rel));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    // The system database, the log database and business databases.
    void makeSys() const { testsupport::create_schema_db(path("db/rv_sys.fdb"), {"sys.sql"}); }
    void makeLog() const { testsupport::create_schema_db(path("db/rv_log.fdb"), {"log.sql"}); }
    void makeBusiness(const QString& no) const
    {
        testsupport::create_schema_db(path("db/" + no + ".fdb"), {"business.sql"});
    }

    std::unique_ptr<rv::db::Connection> open(const QString& rel) const { return testsupport::open_db(path(rel)); }

    // System 5 with one business database and log level 3.
    void fillSys(rv::db::Connection& sys) const
    {
        sys.execute("INSERT INTO P_SYS_PERPTY (SYS_ID, SYS_NM, ENABLE, LAST_VERSION, LOG_LEVEL, EDIT_MODEL) "
                    "VALUES (5, :nm, 'Y', ' 2.1 ', 3, 1)",
                    params({{"nm", QStringLiteral("测试系统")}}));
        sys.execute("INSERT INTO P_DATABASE (SYS_ID, DATABASE_NO, DATABASE_NM, DB_TYPE, CAN_EDIT, IS_JM) "
                    "VALUES (5, '001', :nm, '1', 'Y', 'N')",
                    params({{"nm", QStringLiteral("账套一")}}));
    }

    // Enciphered with the key in use when the row is written.
    static void addUser(rv::db::Connection& sys, const UserRow& u, const QString& sys_id = "5")
    {
        sys.execute("INSERT INTO P_USERS (SYS_ID, USER_NO, USER_NM, PASSWORD, IS_ADMINISTRATOR, IS_LOCKED, "
                    "PWD_NUM, AVAIL_DATE, OUT_DATE, AVAIL_DAYS, PASSWORD_DAYS, CHANGEPASSWORD_DATE, IS_PURVIEW) "
                    "VALUES (:sys_id, :user_no, :user_nm, :password, :adm, :locked, :pwd_num, :avail_date, "
                    ":out_date, :avail_days, :password_days, :chg, :purview)",
                    params({{"sys_id", sys_id},
                            {"user_no", u.user_no},
                            {"user_nm", u.user_nm},
                            {"password", str_encrypt(u.password, QString())},
                            {"adm", u.is_administrator.isEmpty() ? QVariant() : QVariant(u.is_administrator)},
                            {"locked", u.is_locked},
                            {"pwd_num", u.pwd_num},
                            {"avail_date", u.avail_date},
                            {"out_date", u.out_date},
                            {"avail_days", u.avail_days},
                            {"password_days", u.password_days},
                            {"chg", u.changepassword_date},
                            {"purview", u.is_purview}}));
    }
};

// The session as the start-up leaves it before the login: globals, the
// configuration of the installation, the data module with the system and log
// databases connected.
class Session {
public:
    explicit Session(const Installation& inst, bool connect = true)
    {
        globals_init();
        init_paths(inst.root());
        load_language();
        read_sys_config();
        dm_data_create();
        if (connect) {
            sys_error = db_connect(&Dm_Data->morvi_sys, sys_db_host, sys_db_name, erp_db_user, erp_db_pwd);
            log_error = db_connect(&Dm_Data->morvi_log, sys_db_host, log_db_name, erp_db_user, erp_db_pwd);
        }
    }
    ~Session()
    {
        trans_connections.clear();
        dm_data_free();
        globals_free();
        set_cipher_default_key(QString());
        set_login_clock({});
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    QString sys_error;
    QString log_error;
};

// Rows of the log database's master table: opr_type and user_no per row, in
// the order written.
inline QStringList logRows(const Installation& inst)
{
    auto log = inst.open("db/rv_log.fdb");
    rv::db::Statement st(log.get());
    st.setSql("SELECT OPR_TYPE, USER_NO FROM P_SYS_LOGM ORDER BY LOG_SEQ");
    st.execute();
    QStringList out;
    while (st.fetch())
        out << st.stringValue(0).trimmed() + u'/' + st.stringValue(1).trimmed();
    return out;
}

// Every text of every log row, master and detail, run together.
inline QString allLogText(const Installation& inst)
{
    auto log = inst.open("db/rv_log.fdb");
    QString out;
    for (const char* table : {"P_SYS_LOGM", "P_SYS_LOGD"}) {
        rv::db::Statement st(log.get());
        st.setSql(QStringLiteral("SELECT * FROM ") + QString::fromLatin1(table));
        st.execute();
        while (st.fetch())
            for (int i = 0; i < st.columnCount(); ++i)
                out += st.value(i).toString() + u'|';
    }
    return out;
}

} // namespace logintest
