#include "updater/update_files.h"

#include "updater/update_form.h"

#include "core/cipher.h"
#include "core/config.h"
#include "core/db_address.h"
#include "platform/db/connection.h"
#include "platform/sys/ini_file.h"
#include "platform/sys/messages.h"
#include "platform/sys/long_step.h"
#include "platform/sys/process.h"
#include "platform/sys/step_bar.h"
#include "platform/sys/termination.h"

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>
#include <climits>
#include <dlfcn.h>
#include <sys/stat.h>
#include <exception>
#include <unistd.h>

namespace rv::updater {

namespace {

const QString kUpdate = QStringLiteral("update");
const QString kSys = QStringLiteral("SYS");
const QString kSelectList =
    QStringLiteral("select sys_id,file_name,file_ver from p_sys_update where COALESCE(file_ver,0)>0");
const QString kSelectFile =
    QStringLiteral("select  file_data  from p_sys_update where file_name=:file_name");

bool is_separator(QChar c)
{
    return c == QLatin1Char('/') || c == QLatin1Char('\\');
}

QString with_separator(const QString& folder)
{
    if (folder.isEmpty() || is_separator(folder.back()))
        return folder;
    return folder + QLatin1Char('/');
}

QString without_separator(QString folder)
{
    while (folder.size() > 1 && is_separator(folder.back()))
        folder.chop(1);
    return folder;
}

// The entry of `folder` named `name`, or, when that is absent, the one whose
// name differs only in case; else `name` itself.
QString existing_name(const QString& folder, const QString& name)
{
    const QDir dir(folder);
    if (!dir.exists() || QFileInfo::exists(dir.filePath(name)))
        return name;
    const QStringList entries =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& entry : entries)
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return entry;
    return name;
}

// A library of that path that the process has loaded is released once, so the
// process does not go on using the replaced file. Failures do not matter here.
void release_loaded_library(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    void* handle = dlopen(native.constData(), RTLD_LAZY | RTLD_NOLOAD);
    if (!handle)
        return;
    dlclose(handle); // the reference our lookup just took
    dlclose(handle); // the release itself
}

QString versions_not_recorded_text()
{
    return QStringLiteral("版本记录未能保存,文件仍是原样;其余文件本次不更新,下次启动时再取。");
}

// A program the system can start by itself: a compiled one or a script
// naming its interpreter.
bool is_program(const QByteArray& data)
{
    return data.startsWith("\x7f" "ELF") || data.startsWith("#!");
}

// Writes the whole file under a temporary name and renames it over the old
// one, so a failure leaves the old file (or none) and never half a file. An
// existing file keeps its mode; a new program may be run by whoever may read
// it, or an uploaded main program would never start.
bool save_file(const QString& path, const QByteArray& data, QString& errorText)
{
    const bool is_new = !QFileInfo::exists(path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        errorText = file.errorString();
        return false;
    }
    if (file.write(data) != data.size()) {
        errorText = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        errorText = file.errorString();
        return false;
    }
    if (is_new && is_program(data)) {
        QFile::Permissions mode = QFile::permissions(path);
        if (mode & QFile::ReadOwner)
            mode |= QFile::ExeOwner | QFile::ExeUser;
        if (mode & QFile::ReadGroup)
            mode |= QFile::ExeGroup;
        if (mode & QFile::ReadOther)
            mode |= QFile::ExeOther;
        if (!QFile::setPermissions(path, mode)) {
            errorText = QStringLiteral("无法设为可执行");
            return false;
        }
    }
    return true;
}

// The file a path really names: each link on the way is followed where it
// stands, so ".." in a link's text climbs from the link's real folder. Parts
// that do not exist yet are kept as written. Empty when links go round.
QString follow_links(const QString& path, int& hops)
{
    static const QRegularExpression slashes(QStringLiteral("/+"));
    const QStringList parts = path.split(slashes, Qt::SkipEmptyParts);
    QString real = QStringLiteral("/");
    for (const QString& part : parts) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            const qsizetype cut = real.lastIndexOf(u'/');
            real = cut > 0 ? real.left(cut) : QStringLiteral("/");
            continue;
        }
        const QString next = real == QLatin1String("/") ? real + part : real + u'/' + part;
        char target[PATH_MAX];
        const ssize_t size = ::readlink(QFile::encodeName(next).constData(), target, sizeof target);
        if (size < 0) { // not a link (or not there yet)
            real = next;
            continue;
        }
        if (--hops < 0 || size >= ssize_t(sizeof target))
            return QString();
        QString text = QFile::decodeName(QByteArray(target, int(size)));
        if (!text.startsWith(u'/'))
            text = real + u'/' + text;
        real = follow_links(text, hops);
        if (real.isEmpty())
            return QString();
    }
    return real;
}

QString real_path(const QString& path)
{
    int hops = 40; // as many as the system itself follows
    return follow_links(QFileInfo(path).absoluteFilePath(), hops);
}

bool is_inside(const QString& real, const QString& realFolder)
{
    return real == realFolder || real.startsWith(with_separator(realFolder));
}

// Our own program file, or the Windows name of it (its name + ".exe") in its
// folder: by the file itself, whatever the updater is called.
bool is_own_program(const QString& realTarget, const QString& realOwn)
{
    if (realTarget == realOwn)
        return true;
    const QFileInfo target(realTarget);
    const QFileInfo own(realOwn);
    return target.fileName().compare(own.fileName() + QStringLiteral(".exe"), Qt::CaseInsensitive) == 0
        && target.absolutePath() == own.absolutePath();
}

// Whether two paths, links followed, name one file: the same place, or,
// both being there, the same file on the disk (a second name of it). Case
// and separators of a stored name are settled when it is resolved.
bool same_file(const QString& realA, const QString& realB)
{
    if (realA.isEmpty() || realB.isEmpty())
        return false;
    if (realA == realB)
        return true;
    struct stat a {};
    struct stat b {};
    return ::stat(QFile::encodeName(realA).constData(), &a) == 0
        && ::stat(QFile::encodeName(realB).constData(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// How a refused name is listed: one line each, whatever it holds.
QString listed_name(QString name)
{
    name.replace(u'\r', QStringLiteral("\\r"));
    name.replace(u'\n', QStringLiteral("\\n"));
    return name;
}

} // namespace

QString own_program_name()
{
    return QStringLiteral("rv_urp");
}

QString main_program_name()
{
    return QStringLiteral("RV_ERP");
}

TargetPath resolve_update_path(const QString& rootDir, const QString& storedName)
{
    QString name = storedName;
    if (name.startsWith(QLatin1String("root\\")) || name.startsWith(QLatin1String("root/")))
        name = name.mid(5);

    // Only below the root folder: no absolute name (a leading separator or a
    // drive colon) and no step up out of it.
    if (!name.isEmpty() && (is_separator(name.front()) || name.contains(QLatin1Char(':'))))
        return {QString(), QString(), true};
    static const QRegularExpression separators(QStringLiteral("[\\\\/]"));
    QStringList parts = name.split(separators, Qt::SkipEmptyParts);
    for (const QString& part : parts)
        if (part == QLatin1String(".."))
            return {QString(), QString(), true};
    // The name must end in a file: nothing after its last separator, or a
    // last part ".", names a folder, and writing it would fail on every run.
    if (parts.isEmpty() || is_separator(name.back()) || parts.back() == QLatin1String("."))
        return {QString(), QString(), true};
    parts.removeAll(QStringLiteral("."));

    QString path = with_separator(rootDir);
    for (int i = 0; i < parts.size(); ++i) {
        path += existing_name(path, parts[i]);
        if (i + 1 < parts.size())
            path += QLatin1Char('/');
    }

    // A link on the way (a folder or the file itself) must not lead out of
    // the root folder: the file is written where the links really go.
    const QString realRoot = real_path(rootDir);
    const QString real = real_path(path);
    if (realRoot.isEmpty() || real.isEmpty() || real == realRoot || !is_inside(real, realRoot))
        return {QString(), QString(), true};
    return {path, real, false};
}

bool storable_version_key(const QString& name)
{
    // Written as one "name=version" line of the version file: a line break
    // or "=" would make other lines or keys of it, and a line that begins
    // with "[" or ";" reads back as a section or a comment.
    return !name.isEmpty() && !name.contains(u'\r') && !name.contains(u'\n') && !name.contains(u'=')
        && !name.startsWith(u'[') && !name.startsWith(u';');
}

QString db_connect(rv::db::Connection* connection, const QString& host, int port, const QString& database,
                   const QString& user, const QString& password)
{
    if (!connection)
        return QString();
    try {
        connection->close();
        connection->setDatabase(database_address(host, port, database));
        connection->setUser(user);
        connection->setPassword(password);
        connection->open();
    } catch (const rv::db::DbError& e) {
        return QStringLiteral("连接错误:") + e.message();
    } catch (const std::exception& e) {
        return QStringLiteral("连接错误:") + rv::error_text(e);
    }
    return QString();
}

Tdm_data::Tdm_data(const QString& executablePath)
    : m_executablePath(QDir::cleanPath(QFileInfo(executablePath).absoluteFilePath()))
    , m_ownFile(real_path(m_executablePath))
    , m_targetProgram(main_program_name())
    , ado_cnt(std::make_unique<rv::db::Connection>())
{
}

Tdm_data::~Tdm_data()
{
    disconnect();
}

void Tdm_data::disconnect()
{
    if (ado_cnt && ado_cnt->connected())
        ado_cnt->close();
}

bool Tdm_data::read_update_config()
{
    m_programDir = with_separator(QFileInfo(m_executablePath).absolutePath());
    m_rootDir = m_programDir;
    sys_ini = std::make_unique<rv::IniFile>(m_programDir + QStringLiteral("ini/sys.ini"));

    const QString root = sys_ini->readString(QStringLiteral("sys"), QStringLiteral("root"), m_programDir);
    if (!root.isEmpty())
        m_rootDir = with_separator(root);

    // The site's bound on a server that answers nothing holds for the
    // updater's attach as for the program's: a stopped server ends the start
    // with its box within it, not after the engine's own minutes.
    rv::db::set_server_answer_wait(sys_ini->readInteger(kSys, QStringLiteral("server_answer_wait"), 30));

    const QString serverIp = sys_ini->readString(kSys, QStringLiteral("server_ip"), QString());
    const int serverPort = sys_ini->readInteger(kSys, QStringLiteral("server_port"), 0);
    const QString databaseIp = sys_ini->readString(kSys, QStringLiteral("database_IP"), QString());
    QString host;
    QString database;
    if (databaseIp.toUpper() == QStringLiteral("LOCAL") || serverIp.trimmed().isEmpty() || serverPort == 0) {
        m_rootDir = m_programDir;
        database = m_programDir + QStringLiteral("db/rv_sys.fdb");
    } else {
        host = serverIp;
        database = sys_ini->readString(kSys, QStringLiteral("DATABASE_NAME"), QStringLiteral("rv_sys"));
    }

    // Both programs decipher with the same key: the setting, else the key
    // every earlier installation used.
    set_cipher_default_key(cipher_key_setting(sys_ini->readString(kSys, QString::fromLatin1(cipher_key_name),
                                                                  QString::fromLatin1(cipher_builtin_key))));

    const QString user = sys_ini->readString(kSys, QStringLiteral("DBUSER_NO"), QStringLiteral("sysdba"));
    const QString defaultPwd = sys_ini->readString(kSys, QString::fromLatin1(default_dbuser_pwd_name),
                                                   QString::fromLatin1(default_dbuser_pwd_value));
    QString password = sys_ini->readString(kSys, QStringLiteral("DBUSER_PWD"), defaultPwd);
    if (sys_ini->readString(QStringLiteral("sys"), QStringLiteral("IS_JM"), QStringLiteral("N")) == QStringLiteral("Y")) {
        password = str_decrypt(password, QString());
    } else {
        // The plain password is enciphered in the file from now on: the
        // cipher text and IS_JM in one write, so that the main program
        // starting meanwhile never reads cipher text not marked as such.
        // A file that cannot take it (a full disk) keeps the plain password
        // as it was, and this run goes on with it.
        if (!sys_ini->writeStrings(kSys, {{QStringLiteral("DBUSER_PWD"), str_encrypt(password, QString())},
                                          {QStringLiteral("IS_JM"), QStringLiteral("Y")}}))
            rv::msg::warning(sys_ini->failureText() + QLatin1Char('\n') + password_left_plain_text());
    }

    m_database = database_address(host, serverPort, database);
    QString errorText;
    for (;;) {
        errorText = db_connect(ado_cnt.get(), host, serverPort, database, user, password);
        // A server that answers nothing says nothing of the settings: the
        // user may try again once it answers.
        if (errorText.isEmpty() || !rv::db::server_silent(*ado_cnt))
            break;
        if (!rv::msg::confirm(server_silent_question()))
            return false;
        // The user's retry is a command of its own: the server, perhaps just
        // let go on and slow to answer, gets the whole bound again.
        rv::db::next_server_command();
    }
    if (!errorText.isEmpty()) {
        rv::msg::error(QStringLiteral("连接设置有误,请在连接设置之中重新设置正确!") + QLatin1Char('\n') + errorText);
        return false;
    }
    return true;
}

QString Tdm_data::versionFile() const
{
    if (!sys_ini)
        return QString();
    const QString name = sys_ini->readString(QStringLiteral("sys"), QStringLiteral("ver_file"),
                                             QStringLiteral("update.ini"));
    if (name.isEmpty())
        return sys_ini->fileName();
    return m_rootDir + QStringLiteral("ini/") + name;
}

rv::IniFile& Tdm_data::version_ini()
{
    const QString path = versionFile();
    if (path == sys_ini->fileName())
        return *sys_ini;
    if (!m_versionIni || m_versionIni->fileName() != path)
        m_versionIni = std::make_unique<rv::IniFile>(path);
    return *m_versionIni;
}

void Tdm_data::read_update_list()
{
    m_update_list.clear();
    if (m_rootDir.isEmpty()) {
        rv::msg::error(QStringLiteral("未指定根目录!"));
        return;
    }
    const QString rootFolder = without_separator(m_rootDir);
    if (!QDir().mkpath(rootFolder)) {
        rv::msg::error(QStringLiteral("无法建立根目录:") + rootFolder);
        return;
    }

    rv::IniFile& versions = version_ini();
    rv::db::Statement dbc1(ado_cnt.get());
    dbc1.setSql(kSelectList);
    dbc1.prepare();
    dbc1.execute();
    while (dbc1.fetch()) {
        const QString name = dbc1.value(1).toString().trimmed();
        const int stored = dbc1.value(2).toInt();
        const int installed = versions.readInteger(kUpdate, name, stored - 1);
        if (name == QStringLiteral("root\\rv_urp.exe") || name == QStringLiteral("ini\\update.ini")
            || installed >= stored)
            continue;
        auto same = std::find_if(m_update_list.begin(), m_update_list.end(),
                                 [&](const UpdateEntry& e) { return e.name == name; });
        if (same != m_update_list.end())
            same->version = stored;
        else
            m_update_list.append({name, stored});
    }
    dbc1.close();
}

void Tdm_data::write_update_files(TF_UPDATE* form)
{
    if (form) {
        form->ProgressBar1->setRange(0, 2 * int(m_update_list.size()));
        form->ProgressBar1->setValue(0);
    }

    // First pass: fetch every file while the connection is open.
    struct Fetched {
        QString name;
        QByteArray data;
    };
    QList<Fetched> dbc_update;
    {
        rv::db::Statement dbc2(ado_cnt.get());
        dbc2.setSql(kSelectFile);
        dbc2.prepare();
        for (const UpdateEntry& entry : m_update_list) {
            dbc2.params().setValue(QStringLiteral("file_name"), entry.name);
            dbc2.execute();
            QByteArray data;
            int rows = 0;
            while (dbc2.fetch()) {
                if (++rows == 1)
                    data = dbc2.value(0).toByteArray();
            }
            // A name held by several rows (several systems) is ambiguous:
            // nothing is kept and the file is not written.
            if (rows == 1)
                dbc_update.append({entry.name, data});
            if (form)
                form->step();
        }
    }
    disconnect();

    // Second pass: write.
    rv::IniFile& versions = version_ini();
    // The versions recorded so far live in this file: a stored file written
    // over it would lose them, and the updater's own record of it would go
    // after whatever that file holds.
    const QString realVersions = real_path(versions.fileName());
    QStringList refused;
    for (const UpdateEntry& entry : m_update_list) {
        // A logout or kill stops between two files; each is written whole.
        if (rv::termination_signal())
            break;

        const TargetPath target = resolve_update_path(m_rootDir, entry.name);
        if (target.refused || !storable_version_key(entry.name)) {
            refused.append(listed_name(entry.name));
            if (form)
                form->step();
            continue;
        }

        const Fetched* file = nullptr;
        for (const Fetched& f : dbc_update)
            if (f.name == entry.name) {
                file = &f;
                break;
            }
        if (!file)
            for (const Fetched& f : dbc_update)
                if (f.name.compare(entry.name, Qt::CaseInsensitive) == 0) {
                    file = &f;
                    break;
                }
        if (!file) {
            // Fetched again at the next run.
            if (!versions.deleteKey(kUpdate, entry.name)) {
                rv::msg::error(versions.failureText() + QLatin1Char('\n') + versions_not_recorded_text());
                break;
            }
            if (form)
                form->step();
            continue;
        }

        const QString& path = target.path;
        if (form)
            form->showPath(path);

        const int cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
        const QString folder = cut > 0 ? path.left(cut) : QString();
        if (folder.isEmpty()) {
            rv::msg::error(QStringLiteral("文件目录为空:") + path);
            break;
        }
        // Folders are made, and the file is renamed into place, where the
        // links really lead, so nothing is written through a link.
        if (!QDir().mkpath(QFileInfo(target.real).absolutePath())) {
            rv::msg::error(QStringLiteral("无法建目录:") + folder);
            break;
        }

        if (path.endsWith(QLatin1String(".dll")))
            release_loaded_library(target.real);

        if (!is_own_program(target.real, m_ownFile) && !same_file(target.real, realVersions)) {
            QString errorText;
            if (!save_file(target.real, file->data, errorText)) {
                rv::msg::error(QStringLiteral("无更新文件:") + path + QLatin1Char(' ') + errorText);
                break;
            }
        }
        if (!versions.writeInteger(kUpdate, entry.name, entry.version)) {
            // The file is in place but not recorded: the next run fetches it
            // again. The rest would fare no better on the same disk.
            rv::msg::error(versions.failureText() + QLatin1Char('\n') + versions_not_recorded_text());
            break;
        }
        if (form)
            form->step();
    }

    if (!refused.isEmpty())
        rv::msg::error(QStringLiteral("以下文件的路径指向安装目录之外,未写入:") + QLatin1Char('\n')
                       + refused.join(QLatin1Char('\n')));
}

void Tdm_data::start_main_program()
{
    const QString target = m_rootDir + m_targetProgram;
    if (!QFileInfo::exists(target)) {
        rv::msg::error(QStringLiteral("指定的启始程序有误:") + QLatin1Char('\n') + target);
        return;
    }
    // The embedded engine lets one process at a time hold the database file.
    disconnect();
    rv::start_process(target, QStringList{QStringLiteral("succ")});
}

QString server_silent_question()
{
    return QStringLiteral("数据库服务器没有应答(可能已停止或失去响应),无法检查更新。\n是否重试?");
}

int updater_main(const QString& executablePath)
{
    // Before any window of its own, a wait for the server shows in a small
    // one of its own, the updater going on answering.
    std::unique_ptr<rv::StepBar> waiting;
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        waiting = std::make_unique<rv::StepBar>(nullptr, false);
        waiting->setWindowTitle(QStringLiteral("更新"));
        waiting->setFixedWidth(360);
        rv::set_long_step_view(waiting.get());
    }
    struct ViewGone {
        bool set;
        ~ViewGone()
        {
            if (set)
                rv::set_long_step_view(nullptr);
        }
    } view_gone{waiting != nullptr};
    Tdm_data dm_data(executablePath);
    try {
        if (!dm_data.read_update_config())
            return 1;
        dm_data.read_update_list();
        if (!dm_data.update_list().isEmpty()) {
            std::unique_ptr<TF_UPDATE> form;
            if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
                form = std::make_unique<TF_UPDATE>();
                form->show();
            }
            dm_data.write_update_files(form.get());
            if (form)
                form->close();
        }
    } catch (const rv::db::DbError& e) {
        rv::msg::error(e.message());
        return 1;
    } catch (const std::exception& e) {
        rv::msg::error(rv::error_text(e));
        return 1;
    }
    if (rv::termination_signal())
        return 0;
    dm_data.start_main_program();
    return 0;
}

} // namespace rv::updater
