#include "tools/mkdemo/demo_builder.h"

#include "core/cipher.h"
#include "core/config.h"
#include "tools/schema_loader/schema_loader.h"
#include "platform/db/connection.h"
#include "platform/sys/ini_file.h"
#include "tools/mkcache/cache_writer.h"
#include "tools/clock_samples/clock_samples.h"
#include "tools/mapwrite/map_writer.h"
#include "tools/mkdemo/demo_reports.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>

namespace {

// The embedded engine does not check passwords; this is what sys.ini holds
// (enciphered) and what a server installation would replace.
const QString db_user = QStringLiteral("SYSDBA");
const QString db_password = QStringLiteral("masterkey");
const QString lang_section = QStringLiteral("ch");

const char* const program_files[] = {"RV_ERP", "rv_urp", "rv_sheet_read"};
const char* const folders[] = {"ini", "db", "data", "temp", "report", "dll", "bpl", "help", "Map"};

// Removes what a failed build made, newest first: its files, then the
// folders it made (the installation folder too), each only once empty, so
// nothing the build did not make goes with them.
class Undo {
public:
    void add(const QString& path) { m_files.prepend(path); }
    // Makes the folder with its missing parents and notes those made.
    bool make_folder(const QString& path)
    {
        QStringList missing;
        for (QString f = QDir::cleanPath(QDir(path).absolutePath()); !QFileInfo::exists(f);
             f = QFileInfo(f).absolutePath())
            missing.append(f);
        if (!QDir().mkpath(path))
            return false;
        // Deepest first.
        m_folders = missing + m_folders;
        return true;
    }
    void commit()
    {
        m_files.clear();
        m_folders.clear();
    }
    ~Undo()
    {
        for (const QString& f : m_files)
            QFile::remove(f);
        std::sort(m_folders.begin(), m_folders.end(),
                  [](const QString& a, const QString& b) { return a.size() > b.size(); });
        for (const QString& d : m_folders)
            QDir().rmdir(d);
    }

private:
    QStringList m_files;
    QStringList m_folders;
};

QString schema_file(const DemoOptions& o, const char* name)
{
    const QString path = QDir(o.schema_dir).filePath(QString::fromLatin1(name));
    if (!QFileInfo::exists(path))
        throw DemoError(QStringLiteral("找不到脚本文件: ") + path);
    return path;
}

void make_database(const QString& path, const QStringList& scripts, Undo& undo)
{
    try {
        create_schema_database(path, db_user, db_password, scripts);
    } catch (const SchemaError& e) {
        throw DemoError(e.message());
    }
    undo.add(path);
}

void copy_program(const QString& from_dir, const QString& name, const QString& to_dir, Undo& undo)
{
    const QString from = QDir(from_dir).filePath(name);
    const QString to = QDir(to_dir).filePath(name);
    if (!QFileInfo(from).isFile())
        throw DemoError(QStringLiteral("找不到程序文件: ") + from);
    if (QFileInfo(from).canonicalFilePath() == QFileInfo(to).canonicalFilePath())
        return; // building into the program folder itself
    if (QFileInfo::exists(to) && !QFile::remove(to))
        throw DemoError(QStringLiteral("无法替换程序文件: ") + to);
    if (!QFile::copy(from, to))
        throw DemoError(QStringLiteral("复制程序文件失败: ") + from + QStringLiteral(" -> ") + to);
    undo.add(to);
    QFile::setPermissions(to, QFile::permissions(from));
}

// A password no one knows: a site's users other than its administrator
// are locked with one.
QString unknown_password()
{
    return QUuid::createUuid().toString(QUuid::Id128) + QUuid::createUuid().toString(QUuid::Id128).left(8);
}

// Stores the demo users' passwords enciphered, as the login reads them. A
// site's databases are reachable from other machines, and the demo's
// passwords are printed for everyone to read: there the administrators take
// the password the site gave, and every other user is locked with a
// password no one knows (the administrator unlocks and sets them).
void set_passwords(const QString& sys_db, const QString& site_administrator_password)
{
    rv::db::Connection db;
    db.setDatabase(sys_db);
    db.setUser(db_user);
    db.setPassword(db_password);
    try {
        db.open();
        QList<std::pair<const char*, DemoUser>> users;
        for (const DemoUser& u : demo_users())
            users.append({demo_sys_id, u});
        for (const DemoUser& u : purview_demo_users())
            users.append({purview_sys_id, u});
        const bool site = !site_administrator_password.isEmpty();
        for (const auto& [sys_id, u] : users) {
            QString password = u.password;
            if (site)
                password = u.administrator ? site_administrator_password : unknown_password();
            rv::db::Params p;
            p.add(QStringLiteral("pwd")).setValue(str_encrypt(password, QString()));
            p.add(QStringLiteral("locked")).setValue(site && !u.administrator ? QStringLiteral("Y") : QStringLiteral("N"));
            p.add(QStringLiteral("sys_id")).setValue(QString::fromLatin1(sys_id).toInt());
            p.add(QStringLiteral("user_no")).setValue(u.user_no);
            const int n = db.execute(QStringLiteral("UPDATE P_USERS SET PASSWORD = :pwd, CHECK_PASSWORD = :pwd, "
                                                    "IS_LOCKED = :locked WHERE SYS_ID = :sys_id AND USER_NO = :user_no"),
                                     p);
            if (n != 1)
                throw DemoError(QStringLiteral("演示数据中没有用户: ") + u.user_no);
        }
        db.close();
    } catch (const rv::db::DbError& e) {
        throw DemoError(QStringLiteral("写入用户密码失败: ") + e.message());
    }
}

// The administrator's signature, which the order report prints beside the
// checker's name.
void set_signature(const QString& sys_db)
{
    const QByteArray logo = demo_signature_jpeg();
    if (logo.isEmpty())
        throw DemoError(QStringLiteral("无法生成签名图片"));
    rv::db::Connection db;
    db.setDatabase(sys_db);
    db.setUser(db_user);
    db.setPassword(db_password);
    try {
        db.open();
        rv::db::Params p;
        p.add(QStringLiteral("logo")).setValue(logo);
        p.add(QStringLiteral("sys_id")).setValue(QString::fromLatin1(demo_sys_id).toInt());
        const QString sql =
            QStringLiteral("UPDATE P_USERS SET USER_LOGO = :logo WHERE SYS_ID = :sys_id AND USER_NO = 'admin'");
        if (db.execute(sql, p) != 1)
            throw DemoError(QStringLiteral("演示数据中没有用户: admin"));
        db.close();
    } catch (const rv::db::DbError& e) {
        throw DemoError(QStringLiteral("写入签名图片失败: ") + e.message());
    }
}

// The internal mail: on for the demo system, with the mail database as the
// embedded file db/rv_mail.fdb and every user's mail folder "email" below the
// installation.
void switch_mail_on(const QString& sys_db)
{
    rv::db::Connection db;
    db.setDatabase(sys_db);
    db.setUser(db_user);
    db.setPassword(db_password);
    try {
        db.open();
        rv::db::Params p;
        p.add(QStringLiteral("sys_id")).setValue(QString::fromLatin1(demo_sys_id).toInt());
        db.execute(QStringLiteral("UPDATE P_SYS_PERPTY SET OPEN_EMAIL_SERVER = 'Y', EMAIL_GAP = 60, EMAIL_SIZE = 3, "
                                  "EMAIL_SERVER_IP = '', EMAIL_SERVER_DB = 'db/rv_mail.fdb' WHERE SYS_ID = :sys_id"),
                   p);
        db.execute(QStringLiteral("UPDATE P_USERS SET EMAIL_DIR = 'email' WHERE SYS_ID = :sys_id"), p);
        db.close();
    } catch (const rv::db::DbError& e) {
        throw DemoError(QStringLiteral("写入邮件设置失败: ") + e.message());
    }
}

void write_empty_file(const QString& path, Undo& undo)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        throw DemoError(QStringLiteral("无法写入文件: ") + path);
    undo.add(path);
}

// The business database number of the demo system, as its P_DATABASE row
// gives it; it names the local file "db/<number>.fdb".
QString business_database_no(const QString& sys_db)
{
    rv::db::Connection db;
    db.setDatabase(sys_db);
    db.setUser(db_user);
    db.setPassword(db_password);
    db.setReadOnly(true);
    QString no;
    try {
        db.open();
        rv::db::Params p;
        p.add(QStringLiteral("sys_id")).setValue(QString::fromLatin1(demo_sys_id).toInt());
        no = db.scalar(QStringLiteral("SELECT FIRST 1 TRIM(DATABASE_NO) FROM P_DATABASE WHERE SYS_ID = :sys_id "
                                      "ORDER BY DATABASE_NO"),
                       p)
                 .toString();
        db.close();
    } catch (const rv::db::DbError& e) {
        throw DemoError(QStringLiteral("读取业务数据库设置失败: ") + e.message());
    }
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_]+$"));
    if (!plain.match(no).hasMatch())
        throw DemoError(QStringLiteral("演示数据中的业务数据库编号无效: ") + no);
    return no;
}

void write_ini(const QString& file, const QString& section, const QStringList& lines, Undo& undo)
{
    rv::IniFile ini(file);
    undo.add(file);
    for (const QString& line : lines) {
        const qsizetype eq = line.indexOf(u'=');
        if (!ini.writeString(section, line.left(eq), line.mid(eq + 1)))
            throw DemoError(QStringLiteral("无法写入文件: ") + file);
    }
}

} // namespace

QList<DemoUser> demo_users()
{
    return {
        {QStringLiteral("admin"), QStringLiteral("admin123"), true},
        {QStringLiteral("demo"), QStringLiteral("demo123"), false},
    };
}

QList<DemoUser> purview_demo_users()
{
    return {
        {QStringLiteral("admin"), QStringLiteral("admin123"), true},
        {QStringLiteral("mgr"), QStringLiteral("mgr123"), false},
    };
}

QStringList demo_lang_lines()
{
    return {
        // login and start-up
        QStringLiteral("call_prc_err=调用数据库过程出错"),
        QStringLiteral("load_sys_data_err=加载系统资料失败,程序将退出!"),
        QStringLiteral("user_noexists=该用户不存在!"),
        QStringLiteral("database_nosel=请选择要登陆的数据库!"),
        QStringLiteral("Panels01=计算机名:"),
        QStringLiteral("Panels02=IP地址:"),
        QStringLiteral("Panels03=当前用户:"),
        QStringLiteral("user_password_dif=两次输入的新密码不一致,请重新输入!"),
        QStringLiteral("user_password_same=新密码不能与原密码相同!"),
        QStringLiteral("bt_repassword=保存更改"),
        // main window and navigation
        QStringLiteral("form_noclass=找不到该模块的窗体类"),
        QStringLiteral("path_error=导航图文件不存在!"),
        QStringLiteral("record_count=记录"),
        // data form: records
        QStringLiteral("rocord_del=确定要删除当前记录吗?"),
        QStringLiteral("record_edit_no=没有记录可修改!"),
        QStringLiteral("record_del_checked=该记录已审核,不能修改或删除!"),
        QStringLiteral("record_del_otheruser=不能修改或删除其他用户建立的记录!"),
        QStringLiteral("record_no=没有记录!"),
        QStringLiteral("bill_limit_edit=你没有该单据类别的修改权限!"),
        QStringLiteral("table_no_mdata=主表没有资料,不能编辑明细!"),
        QStringLiteral("pointer_null=找不到要更新的数据表!"),
        QStringLiteral("field_value_err=字段值有误"),
        // data form: input checks (the first takes the field's label)
        QStringLiteral("field_not_null=【%s】不能为空!"),
        QStringLiteral("field_nonull=不能为空!"),
        QStringLiteral("field_nodate=日期格式不正确,请输入如20260101的日期!"),
        QStringLiteral("field_noyymm=年月格式不正确,请输入如202601的年月!"),
        QStringLiteral("field_noint=请输入整数!"),
        QStringLiteral("field_nofloat=请输入数字!"),
        QStringLiteral("field_notime=时间格式不正确,请输入如08:30的时间!"),
        QStringLiteral("field_noenum=输入的值不在可选项目之中!"),
        // data form: operations, pictures and files
        QStringLiteral("opr_ask=确定要执行该操作吗?"),
        QStringLiteral("opr_succ=操作成功!"),
        QStringLiteral("opr_time=用时(秒)"),
        QStringLiteral("opr_err=操作出错"),
        QStringLiteral("blob_del=确定要清除该内容吗?"),
        QStringLiteral("file_noexists=文件不存在!"),
        QStringLiteral("noset_msel=没有设置多选定义!"),
    };
}

void build_demo_installation(const DemoOptions& o)
{
    if (o.folder.isEmpty())
        throw DemoError(QStringLiteral("没有指定安装文件夹"));
    const QDir root(o.folder);
    const QString sys_db = root.filePath(QStringLiteral("db/rv_sys.fdb"));
    const QString log_db = root.filePath(QStringLiteral("db/rv_log.fdb"));
    const QString mail_db = root.filePath(QStringLiteral("db/rv_mail.fdb"));
    const QString sys_ini = root.filePath(QStringLiteral("ini/sys.ini"));
    const QString lang_ini = root.filePath(QStringLiteral("ini/lang.ini"));
    for (const QString& f : {sys_db, log_db, mail_db, sys_ini, lang_ini})
        if (QFileInfo::exists(f))
            throw DemoError(QStringLiteral("安装文件夹中已有文件,不覆盖: ") + f);

    const QStringList sys_scripts = {schema_file(o, "sys.sql"), schema_file(o, "demo_sys.sql")};
    const QStringList log_scripts = {schema_file(o, "log.sql")};
    const QStringList business_scripts = {schema_file(o, "business.sql"), schema_file(o, "demo_business.sql")};
    const QStringList mail_scripts = {schema_file(o, "mail.sql"), schema_file(o, "demo_mail.sql")};

    Undo undo;
    for (const char* f : folders)
        if (!undo.make_folder(root.filePath(QString::fromLatin1(f))))
            throw DemoError(QStringLiteral("无法建立文件夹: ") + root.filePath(QString::fromLatin1(f)));
    if (!o.program_dir.isEmpty())
        for (const char* p : program_files)
            copy_program(o.program_dir, QString::fromLatin1(p), root.path(), undo);

    make_database(sys_db, sys_scripts, undo);
    set_passwords(sys_db, o.site_administrator_password);
    set_signature(sys_db);
    const QString database_no = business_database_no(sys_db);
    const QString business_db = root.filePath(QStringLiteral("db/") + database_no + QStringLiteral(".fdb"));
    if (QFileInfo::exists(business_db))
        throw DemoError(QStringLiteral("安装文件夹中已有文件,不覆盖: ") + business_db);
    make_database(business_db, business_scripts, undo);
    make_database(log_db, log_scripts, undo);
    make_database(mail_db, mail_scripts, undo);
    switch_mail_on(sys_db);
    // The mail library and its reply twin: the preview's resources are kept
    // beside them.
    write_empty_file(root.filePath(QStringLiteral("dll/email")), undo);
    write_empty_file(root.filePath(QStringLiteral("dll/email_ret")), undo);
    // The demo plug-in, built with the program, beside it.
    if (!o.program_dir.isEmpty() && QFileInfo(QDir(o.program_dir).filePath(QStringLiteral("rv_demo_plugin.so"))).isFile())
        copy_program(o.program_dir, QStringLiteral("rv_demo_plugin.so"), root.filePath(QStringLiteral("dll")), undo);
    // The sales order's two report formats.
    try {
        for (const QString& f : write_demo_reports(root.filePath(QStringLiteral("report"))))
            undo.add(f);
    } catch (const rv::Error& e) {
        throw DemoError(e.message());
    }
    try {
        for (const QString& f : write_demo_maps(root.filePath(QStringLiteral("Map"))))
            undo.add(f);
    } catch (const MapWriteError& e) {
        throw DemoError(e.message());
    }

    const QString cache = root.filePath(QStringLiteral("data/")
                                        + metadata_cache_file_name(QString::fromLatin1(demo_sys_id)));
    try {
        write_metadata_cache_file(sys_db, db_user, db_password, QString::fromLatin1(demo_sys_id), cache);
    } catch (const CacheWriteError& e) {
        throw DemoError(e.message());
    }
    undo.add(cache);
    // The permission-management system's programs have a cache of their own.
    const QString purview_cache = root.filePath(QStringLiteral("data/")
                                                + metadata_cache_file_name(QString::fromLatin1(purview_sys_id)));
    try {
        write_metadata_cache_file(sys_db, db_user, db_password, QString::fromLatin1(purview_sys_id), purview_cache);
    } catch (const CacheWriteError& e) {
        throw DemoError(e.message());
    }
    undo.add(purview_cache);

    // Local mode: no server, the databases are the files under db/.
    write_ini(sys_ini, QString::fromLatin1(sys_section),
              {QStringLiteral("lang_nm=") + lang_section,
               QStringLiteral("database_IP=LOCAL"),
               QStringLiteral("server_ip="),
               QStringLiteral("server_port=0"),
               QStringLiteral("SYS_ID=") + QString::fromLatin1(demo_sys_id),
               QStringLiteral("DBUSER_NO=") + db_user,
               QStringLiteral("DBUSER_PWD=") + str_encrypt(db_password, QString()),
               QStringLiteral("IS_JM=Y"),
               // The demo's script objects are rows of p_object.
               QStringLiteral("is_dll=N"),
               // A lookup with one match fills the row without asking.
               QStringLiteral("hint_one=1")},
              undo);
    write_ini(sys_ini, QString::fromLatin1(demo_sys_id),
              {QStringLiteral("DATABASE_NAME=") + database_no, QStringLiteral("index_map=erp.map")}, undo);
    // The update server of the in-program upgrade: TLS, checked against the
    // authority in ca_file; install_id is the code of a custom upgrade.
    write_ini(sys_ini, QStringLiteral("UPDATE"),
              {QStringLiteral("host=127.0.0.1"), QStringLiteral("port=3719"),
               QStringLiteral("ca_file=ini/update_ca.pem"),
               QStringLiteral("install_id=") + QUuid::createUuid().toString(QUuid::WithoutBraces)},
              undo);
    write_ini(lang_ini, lang_section, demo_lang_lines(), undo);

    // Clock files for the time-card programs; their open dialogs start at
    // the text sample.
    try {
        if (!undo.make_folder(root.filePath(QStringLiteral("sample"))))
            throw DemoError(QStringLiteral("无法建立文件夹: ") + root.filePath(QStringLiteral("sample")));
        const QStringList samples = write_clock_samples(root.filePath(QStringLiteral("sample")));
        for (const QString& f : samples)
            undo.add(f);
        write_ini(root.filePath(QStringLiteral("ini/carddata_format.ini")), QStringLiteral("CARDDATA_FORMAT"),
                  {QStringLiteral("cardata_path=") + samples.first()}, undo);
    } catch (const ClockSampleError& e) {
        throw DemoError(e.message());
    }

    undo.commit();
}
