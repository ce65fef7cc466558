/*
 * Carries the session's database work and the small helpers around it: datasets, folders, resource
 * files and form text. Connections are attached first and transactions left in limbo are decided
 * afterwards, because a decision may need what another database holds. The limbo functions share
 * resolve_and_record_limbo, which runs the resolver over the session's connections and logs what
 * it found. Dm_Data holds those connections and what the user has already been told; the functions
 * that use it check it for null. Failures come back as text, as a status or as rv::DataError,
 * depending on the function.
 */
#include "core/db_helpers.h"

#include "core/db_address.h"
#include "core/dm_data.h"
#include "core/globals.h"
#include "core/helpers.h"
#include "platform/data/provider.h"
#include "platform/data/clientdataset.h"
#include "platform/data/dataset.h"
#include "platform/data/sqlquery.h"
#include "platform/db/connection.h"
#include "platform/db/limbo.h"
#include "platform/sys/long_step.h"
#include "platform/sys/messages.h"
#include "platform/sys/process.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QThread>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QMetaProperty>
#include <QRect>
#include <QSet>
#include <QSaveFile>

#include <dirent.h>

#include <algorithm>
#include <cstring>

namespace {

QString message_of(const std::exception& e)
{
    return rv::error_text(e);
}

// Gives the dataset its SQL text the way its kind takes one.
void set_dataset_sql(rv::Dataset* dataset, const QString& sql)
{
    // The two kinds take their text through different setters; a dataset of another kind is left
    // as it is.
    if (auto* q = qobject_cast<rv::SqlQuery*>(dataset))
        q->setSql(sql);
    else if (auto* c = qobject_cast<rv::ClientDataset*>(dataset))
        c->setCommandText(sql);
}

const char* const guard_words[] = {"INSERT", "ALTER", "CREATE", "DROP", "DELETE",
                                   "EXEC", "SHUTDOWN", "KILL", "TRUNCATE"};

// Name of the dynamic property on a connection that set_last_error writes and take_last_error
// reads and empties, so both must use the same one.
const char* const last_error_property = "rv_last_error";

} // namespace

// ---------------------------------------------------------------------------
// Connections and queries

QString db_connect(rv::db::Connection* connection, const QString& host, const QString& database,
                   const QString& user, const QString& password, int port, bool end_limbo)
{
    // An empty result means no error, and a null connection gives that too, so it does not prove
    // that something is attached.
    if (!connection)
        return QString();
    try {
        // Closed first, so the new database, user and password are set on a connection that is not
        // open.
        connection->close();
        connection->setDatabase(database_address(host, port, database));
        connection->setUser(user);
        connection->setPassword(password);
        connection->open();
    } catch (const std::exception& e) {
        return QStringLiteral("连接错误:") + message_of(e);
    }
    // Stands outside the try: an exception from the limbo work would leave this function instead
    // of coming back as a connect error. A caller attaching several databases passes false and
    // decides limbo itself once all are open.
    if (end_limbo)
        resolve_attached_limbo(*connection);
    return QString();
}

QString connect_system_databases(const QString& host, const QString& sys_database, const QString& log_database,
                                 const QString& user, const QString& password, int port)
{
    if (!Dm_Data)
        return QString();
    QString err = db_connect(&Dm_Data->morvi_sys, host, sys_database, user, password, port, false);
    // The log database is tried only after the system database attached, so the text returned
    // belongs to the first failure.
    if (err.isEmpty())
        err = db_connect(&Dm_Data->morvi_log, host, log_database, user, password, port, false);
    if (!err.isEmpty())
        return err;
    // Both are attached before any limbo is decided: a save cut off while it
    // committed may have left the description of a part in one only.
    resolve_attached_limbo(Dm_Data->morvi_sys);
    resolve_attached_limbo(Dm_Data->morvi_log);
    return QString();
}

// Collects the session's connections that no longer work. Without ask_server only losses already
// noticed count; with it, connections that still look connected are probed through alive() as
// well.
QList<rv::db::Connection*> session_connections_gone(bool ask_server)
{
    QList<rv::db::Connection*> gone;
    if (!Dm_Data)
        return gone;
    for (rv::db::Connection* c : Dm_Data->connections())
        if (c->lost() || (ask_server && c->connected() && !c->alive()))
            gone << c;
    return gone;
}

// The error's own code is tested first; failing that, one connection in the list already marked
// lost is enough. Null entries in the list are skipped.
bool connection_gone(const std::exception& e, const QList<rv::db::Connection*>& connections)
{
    if (rv::db::is_connection_lost(rv::db::engine_error_code(e)))
        return true;
    return std::any_of(connections.begin(), connections.end(), [](rv::db::Connection* c) { return c && c->lost(); });
}

// Reopens the lost connections in stages: nothing inside a transaction, attach, decide limbo, then
// restore the session's id and user. The result is none when there was nothing to do or a
// transaction is open, and failed when a needed step did not succeed.
Treattach reattach_session(bool ask_server, bool restore_session)
{
    if (!Dm_Data)
        return Treattach::none;
    TDm_Data& dm = *Dm_Data;
    // One open transaction on one connection is enough to leave the whole session alone, the lost
    // connections included.
    for (rv::db::Connection* c : dm.connections())
        if (c->inTransaction())
            return Treattach::none;
    const QList<rv::db::Connection*> gone = session_connections_gone(ask_server);
    if (gone.isEmpty())
        return Treattach::none;
    bool failed = false;
    QList<rv::db::Connection*> attached;
    for (rv::db::Connection* c : gone) {
        try {
            c->open();
            attached << c;
        } catch (const std::exception&) {
            // The mail database is the mail page's own business.
            if (c != &dm.morvi_email)
                failed = true;
            // A server that answers nothing has each attach to it wait: the
            // others are tried at the next command.
            if (rv::db::server_silent(*c)) {
                // Set for the mail database too, since leaving the loop here skips connections
                // that may matter.
                failed = true;
                break;
            }
        }
    }
    // Every database is attached before any limbo is decided: a save the
    // loss caught between its prepares has parts in the others.
    for (rv::db::Connection* c : attached)
        resolve_attached_limbo(*c);
    // Comes after the limbo work, so databases that did attach have theirs decided even when
    // another one failed.
    if (failed)
        return Treattach::failed;
    // Only these two connections count for the session's id and user; losing just the log or mail
    // database skips the restore below.
    const bool session_lost = std::any_of(gone.begin(), gone.end(), [&](rv::db::Connection* c) {
        return c == &dm.morvi_erp || c == &dm.morvi_sys;
    });
    // Needs a logged-in user and both databases connected.
    if (restore_session && session_lost && !cur_user_no.isEmpty() && dm.morvi_erp.connected() && dm.morvi_sys.connected()) {
        try {
            if (!dm.set_session_id())
                return Treattach::failed;
            dm.set_session_user();
        } catch (const std::exception&) {
            return Treattach::failed;
        }
        // Called last, when id and user are both set again, so whoever listens finds a complete
        // session.
        if (dm.session_restored)
            dm.session_restored();
    }
    return Treattach::reattached;
}

// Chooses between two texts: one silent server among the session's connections, the mail database
// aside, is enough for the silent-server text.
QString session_gone_text()
{
    bool silent = false;
    if (Dm_Data)
        for (rv::db::Connection* c : Dm_Data->connections())
            silent = silent || (c != &Dm_Data->morvi_email && rv::db::server_silent(*c));
    return silent ? rv::db::server_silent_text() : rv::db::connection_lost_text();
}

QString limbo_record_folder()
{
    // exe_path is joined without a separator, so it has to end with one. The result may name a
    // folder that does not exist yet; the recorder creates it before writing.
    return temp_path.isEmpty() ? exe_path + QStringLiteral("temp/") : temp_path;
}

namespace {

// Runs the resolver for one connection with the session's connections as helpers, then records the
// outcome. It returns the new log lines, while found, if given, receives the full list of
// resolutions, including those not told again.
QStringList resolve_and_record_limbo(rv::db::Connection& connection, QList<rv::db::LimboResolution>* found,
                                     const rv::db::ResolutionWatch& watch = {})
{
    QList<rv::db::Connection*> others;
    if (Dm_Data)
        others = Dm_Data->connections();
    // What was left, as it was left: the same database is attached more
    // than once in a session (a login attaches the business database when it
    // is chosen and again at 登录), and the same finding says nothing new.
    // Without a session each attach tells all.
    QSet<QString> no_session;
    // Refers to the session's set when there is one, so an insert below outlives this call;
    // otherwise to the local set, which is empty at each call.
    QSet<QString>& left_told = Dm_Data ? Dm_Data->limbo_left_told : no_session;
    const QString folder = limbo_record_folder();
    // Has to precede resolve_limbo, so the notes folder is set when the resolver runs.
    if (!exe_path.isEmpty())
        rv::db::set_parts_note_folder(folder);
    QStringList lines;
    // The box's lines in the user's words; the file's as they were.
    QStringList told;
    const QList<rv::db::LimboResolution> resolutions = rv::db::resolve_limbo(connection, others, watch);
    // Filled before repeats are dropped below: end_met_limbo must see a transaction that was left
    // even if the log already mentions it.
    if (found)
        *found = resolutions;
    for (const rv::db::LimboResolution& r : resolutions) {
        const QString text = rv::db::limbo_resolution_text(r);
        // Only transactions left undecided are checked for repeats; one that was ended is logged
        // each time. The text without the time is the key, as the time would make each entry look
        // new.
        if (r.action == rv::db::LimboResolution::Action::Left) {
            if (left_told.contains(text))
                continue;
            left_told.insert(text);
        }
        const QString when = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz "));
        lines << when + text;
        told << when + rv::db::limbo_resolution_words(r);
    }
    // Placed after the resolver and before the early return, so it runs even when there was
    // nothing to report.
    rv::db::drop_stale_parts_notes(QList<rv::db::Connection*>{&connection} + others);
    if (lines.isEmpty() || exe_path.isEmpty())
        return lines;
    QDir().mkpath(folder);
    QFile f(QDir(folder).filePath(QStringLiteral("limbo.log")));
    const QByteArray text = (lines.join(u'\n') + u'\n').toUtf8();
    // The flush is part of the test because written data may still sit in the file's buffer; a
    // full disk would otherwise show only at the close, whose result is not looked at.
    const bool written = f.open(QIODevice::Append | QIODevice::Text) && f.write(text) == text.size() && f.flush();
    f.close();
    // The folder full or read-only: what was done would be recorded
    // nowhere. Said once a session for the folder, with what it was.
    QSet<QString> no_session_folders;
    QSet<QString>& told_unwritten = Dm_Data ? Dm_Data->limbo_unwritten_told : no_session_folders;
    // The folder is remembered rather than the message, so later findings for the same folder
    // raise no further box.
    if (!written && !told_unwritten.contains(folder)) {
        told_unwritten.insert(folder);
        rv::msg::warning(QStringLiteral("临时文件夹 %1 无法写入(磁盘已满或只读),以下未决事务的处理记录没有写入 limbo.log:\n%2")
                             .arg(QDir::toNativeSeparators(folder), told.join(u'\n')));
    }
    return lines;
}

} // namespace

QStringList resolve_attached_limbo(rv::db::Connection& connection)
{
    return resolve_and_record_limbo(connection, nullptr);
}

// Narrows the resolver to one transaction and lets it wait for the right to decide. The log lines
// are dropped and the resolutions returned, so the caller can see how its own transaction ended.
QList<rv::db::LimboResolution> resolve_own_limbo(rv::db::Connection& connection, quint64 transaction, int wait_s,
                                                 const std::function<void()>& waiting)
{
    rv::db::ResolutionWatch watch;
    watch.only = transaction;
    // Seconds become milliseconds, and a negative wait counts as none: 5 gives 5000, -1 gives 0.
    watch.right_wait_ms = std::max(0, wait_s) * 1000;
    watch.waiting = waiting;
    QList<rv::db::LimboResolution> found;
    resolve_and_record_limbo(connection, &found, watch);
    return found;
}

// Tells whether a failed save ran into somebody else's uncommitted work, so that waiting may help.
// A concurrency conflict says so directly; a duplicate key says so only if no committed row
// carries that key.
bool held_by_another_user(const std::exception& e)
{
    const int code = rv::db::engine_error_code(e);
    if (rv::db::is_concurrent_conflict(code))
        return true;
    if (!rv::db::is_duplicate_key(code) || !Dm_Data)
        return false;
    const std::optional<rv::db::DuplicateKey> key = rv::db::duplicate_key_of(message_of(e));
    if (!key)
        return false;
    // The table may be in any of the databases a save writes: the key is
    // held only where one of them could look and none found its row.
    bool looked = false;
    for (rv::db::Connection* c : Dm_Data->trans_members(nullptr)) {
        // Three outcomes: a committed row makes this a real duplicate and ends the search, false
        // means the database looked and found none, and no value means it could not look. With
        // results of no value and false the key counts as held; with no value from each database
        // it does not.
        const std::optional<bool> committed = rv::db::key_row_committed(*c, *key);
        if (committed && *committed)
            return false;
        looked = looked || committed.has_value();
    }
    return looked;
}

bool wait_on_lock_again(bool held, qint64 waited_ms)
{
    // The limit is cfg_lock_wait in seconds: with 10, a wait of 9999 ms goes on and one of 10000
    // ms ends. The cast comes before the multiplication so the product is formed in 64 bits. A
    // stop requested by the user ends the wait at once.
    return held && waited_ms < qint64(cfg_lock_wait) * 1000 && !rv::LongStep::stop_requested();
}

QString lock_wait_text(Theld_command command)
{
    return lock_wait_text(command, cfg_lock_wait);
}

QString lock_wait_text(Theld_command command, int seconds)
{
    QString not_done;
    // Each command names what was not done; the cases have no default, so a new Theld_command
    // value needs its own text here or the sentence has a gap.
    switch (command) {
    case Theld_command::save: not_done = QStringLiteral("本次未保存任何内容"); break;
    case Theld_command::deletion: not_done = QStringLiteral("单据未删除"); break;
    case Theld_command::check: not_done = QStringLiteral("单据未审核"); break;
    case Theld_command::uncheck: not_done = QStringLiteral("单据未撤消审核"); break;
    case Theld_command::void_it: not_done = QStringLiteral("单据未作废"); break;
    case Theld_command::restore: not_done = QStringLiteral("单据未恢复"); break;
    }
    return QStringLiteral("其他用户正在保存,所需的数据(单据号或记录)被占用,等候 %1 秒仍未放开,"
                          "%2,请稍后再试。")
        .arg(seconds)
        .arg(not_done);
}

QString numbering_limbo_text()
{
    return QStringLiteral("另一程序有一个未完成的事务(已准备提交,未决)占用着单据编号,此类单据暂时都无法保存。"
                          "请系统管理员结束该事务后再保存。");
}

// Called when a command meets a transaction in limbo; runs the resolver without a filter and sums
// up the list. One resolution that is not Left gives Ended at once, whichever transaction it was,
// since the obstacle may be gone. Foreign is returned only if nothing was ended.
rv::db::LimboMet end_met_limbo(rv::db::Connection& connection, quint64 transaction)
{
    // The resolver works through the session's connections, which belong to
    // the program's own thread.
    const QCoreApplication* app = QCoreApplication::instance();
    // Without an application object the program's thread is unknown, so that case is refused like
    // a call from another thread, and nothing is resolved.
    if (!app || QThread::currentThread() != app->thread())
        return rv::db::LimboMet::Left;
    QList<rv::db::LimboResolution> found;
    resolve_and_record_limbo(connection, &found);
    bool foreign = false;
    for (const rv::db::LimboResolution& r : found) {
        if (r.action != rv::db::LimboResolution::Action::Left)
            return rv::db::LimboMet::Ended;
        // A transaction of 0 stands for not known and matches any foreign one; another value must
        // match exactly.
        if (r.foreign && (transaction == 0 || r.transaction == transaction))
            foreign = true;
    }
    return foreign ? rv::db::LimboMet::Foreign : rv::db::LimboMet::Left;
}

bool sql_is_safe(const QString& sql)
{
    for (const char* word : guard_words) {
        if (sql.contains(QLatin1String(word), Qt::CaseSensitive)) {
            rv::msg::error(QStringLiteral("查询语句包含非法字符,请重新确认"));
            return false;
        }
    }
    return true;
}

namespace {

// Closes, sets the text and reopens, in that order. A failure is shown to the user here and comes
// back as false, so callers add no message of their own.
bool open_first_row(rv::Dataset* dataset, const QString& sql)
{
    try {
        dataset->close();
        set_dataset_sql(dataset, sql);
        dataset->open();
        return true;
    } catch (const std::exception& e) {
        rv::msg::box(message_of(e), QStringLiteral("提示"), rv::msg::Kind::Plain, rv::msg::Buttons::Ok);
    }
    return false;
}

} // namespace

// Gives the first field of the first row as text. A failed query, no rows and an empty field all
// come back as an empty string, so the caller cannot tell them apart. The dataset stays open after
// a success.
QString sql_first_value(rv::Dataset* dataset, const QString& sql)
{
    if (!dataset || !open_first_row(dataset, sql))
        return QString();
    if (dataset->isEmpty() || dataset->fieldCount() == 0)
        return QString();
    dataset->first();
    return dataset->field(0)->asString();
}

// A failed query gives an empty list, but a query without rows gives one empty string per field,
// so callers can index by column after a success.
QStringList sql_first_row(rv::Dataset* dataset, const QString& sql)
{
    QStringList out;
    if (!dataset || !open_first_row(dataset, sql))
        return out;
    const bool has_row = !dataset->isEmpty();
    if (has_row)
        dataset->first();
    for (int i = 0; i < dataset->fieldCount(); ++i)
        out << (has_row ? dataset->field(i)->asString() : QString());
    return out;
}

void dataset_open(rv::ClientDataset& dataset)
{
    try {
        dataset.open();
    } catch (const std::exception& e) {
        // Turns whatever the open raised into rv::DataError carrying the same readable text, so
        // callers have one type to catch.
        throw rv::DataError(message_of(e));
    }
}

void dataset_reset(rv::Dataset& dataset)
{
    // Closed before the filters go, so clearing them does not act on open rows. Text filter,
    // filter switch and filter callback are separate, and all three are cleared.
    dataset.close();
    dataset.setFilter(QString());
    dataset.setFiltered(false);
    dataset.onFilterRecord = nullptr;
}

// Each visible text field gets a group that demands every term, and the groups are joined with OR.
// With fields A and B, "x;y" gives (A like '%x%' AND A like '%y%') OR (B like '%x%' AND B like
// '%y%'), so all terms must occur in the same field.
void dataset_quick_filter(rv::Dataset& dataset, const QString& terms)
{
    QString filter;
    if (!terms.trimmed().isEmpty()) {
        QStringList parts;
        str_split(terms, parts, u';', true);
        for (rv::Field* f : dataset.fields()) {
            if (!f->visible() || f->dataType() != rv::FieldType::String)
                continue;
            QStringList conds;
            for (const QString& term : parts) {
                QString t = term;
                // A quote typed into the search box is part of the text sought.
                t.replace(u'\'', QStringLiteral("''"));
                conds << f->fieldName() + QStringLiteral(" like '%") + t + QStringLiteral("%'");
            }
            const QString group = conds.join(QStringLiteral(" AND "));
            if (filter.isEmpty())
                filter = u'(' + group + u')';
            else
                filter += QStringLiteral(" OR (") + group + u')';
        }
    }
    // Blank terms, or a dataset with no visible text field, leave the filter text empty, which
    // replaces an earlier search; filtering is switched on all the same.
    dataset.setFilter(filter);
    dataset.setFiltered(true);
}

// Makes every field that is not calculated writable and gives it the passed flags. With clear_only
// the flags argument is ignored and the fields return to the defaults: in the update and in the
// where part.
void dataset_rebuild_fields(rv::Dataset& dataset, rv::ProviderFlags flags, bool clear_only)
{
    const rv::ProviderFlags defaults = rv::ProviderFlags(rv::ProviderFlag::InUpdate) | rv::ProviderFlag::InWhere;
    for (rv::Field* f : dataset.fields()) {
        if (f->isCalculated())
            continue;
        f->setReadOnly(false);
        f->setProviderFlags(clear_only ? defaults : flags);
    }
}

QString ado_errors_text(const QList<Tdb_error_entry>& errors)
{
    QStringList lines;
    // Entries are numbered from 0 and separated by carriage returns, as are the two halves of one
    // entry.
    for (int i = 0; i < errors.size(); ++i)
        lines << QString::number(i) + QStringLiteral(":错误代号:") + QString::number(errors[i].native_error)
                + QStringLiteral("\r描述:") + errors[i].description;
    return lines.join(u'\r');
}

QString take_last_error(rv::db::Connection* connection)
{
    if (!connection)
        return QString();
    const QString text = connection->property(last_error_property).toString();
    // Reading empties the property, so one error is reported once; a second call gives an empty
    // text until set_last_error is called again.
    connection->setProperty(last_error_property, QString());
    return text;
}

void set_last_error(rv::db::Connection* connection, const QString& text)
{
    if (connection)
        connection->setProperty(last_error_property, text);
}

// Reads a stream that can seek from its start, wherever it stood, and leaves it at its end; a
// sequential one gives only what it still has to deliver. A null stream or an exception gives an
// empty array.
QByteArray stream_to_bytes(QIODevice* stream)
{
    QByteArray out;
    if (!stream)
        return out;
    try {
        if (!stream->isSequential())
            stream->seek(0);
        out = stream->readAll();
    } catch (...) {
    }
    return out;
}

// ---------------------------------------------------------------------------
// Files and resources

bool file_is_locked(const QString& path)
{
    return rv::file_in_use(path);
}

QString temp_dir()
{
    QString dir = QDir::tempPath();
    if (dir.isEmpty())
        return dir;
    // Callers can append a file name directly, because a result that is not empty ends with a
    // slash.
    if (!dir.endsWith(u'/'))
        dir += u'/';
    return dir;
}

namespace {

// Empties a folder without removing it, going depth first because rmdir takes only empty folders.
// The two lists name files and links; a subfolder that stays shows only in the false result. One
// failure does not stop the rest.
bool empty_folder(const QString& path, QStringList* failed, QStringList* deleted)
{
    bool ok = true;
    // Entries of a folder without write permission cannot be removed.
    const QFileInfo self(path);
    // Adds owner rights to those already set, and only to a real folder that cannot be written, so
    // others keep their permissions.
    if (self.isDir() && !self.isWritable())
        QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::WriteOwner | QFileDevice::ReadOwner
                                        | QFileDevice::ExeOwner);
    // Most folders emptied (a form's own, at every opening) are empty
    // already: that is seen without building the list.
    if (DIR* d = ::opendir(QFile::encodeName(path).constData())) {
        // Stops at the first real entry. If the folder cannot be opened, this shortcut is passed
        // over and the listing below decides.
        bool none = true;
        while (const dirent* e = ::readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
                none = false;
                break;
            }
        ::closedir(d);
        if (none)
            return true;
    }
    const QDir dir(path);
    const QFileInfoList entries
        = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& e : entries) {
        const QString p = e.absoluteFilePath();
        // A link to a folder also reports isDir, so the link test keeps the recursion from
        // emptying the folder it points to.
        if (e.isDir() && !e.isSymLink()) {
            if (empty_folder(p, failed, deleted)) {
                if (!QDir().rmdir(p))
                    ok = false;
            } else {
                ok = false;
            }
            continue;
        }
        // Files, and links of any kind (removed, never followed).
        if (QFile::remove(p)) {
            if (deleted)
                deleted->append(p);
        } else {
            ok = false;
            if (failed)
                failed->append(p);
        }
    }
    return ok;
}

} // namespace

bool folder_delete(const QString& folder, bool remove_self, QStringList* failed, QStringList* deleted)
{
    if (folder.isEmpty())
        return false;
    QString path = folder;
    path.replace(u'\\', u'/');
    // Trailing slashes go, but the last character stays, so "/" does not shrink to an empty path.
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    bool ok = empty_folder(path, failed, deleted);
    // Tried even after a failure; rmdir refuses a folder that still has entries.
    if (remove_self && !QDir().rmdir(path))
        ok = false;
    return ok;
}

namespace {

// Turns a type or name into one path segment. Upper-casing makes "logo" and "LOGO" the same
// resource; other bytes of the UTF-8 form become % and two hex digits, so "a/b" gives "A%2FB" and
// adds no folder level.
QString resource_segment(const QString& text)
{
    const QByteArray utf8 = text.toUpper().toUtf8();
    // A segment of dots alone would mean the current or parent folder, so ".." becomes "%2E%2E",
    // while the dot in "A.B" stays.
    const bool only_dots = !utf8.isEmpty() && utf8.count('.') == utf8.size();
    QString out;
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
            || (c == '.' && !only_dots);
        if (plain)
            out += QChar(c);
        else
            out += QStringLiteral("%%1").arg(c, 2, 16, QChar(u'0')).toUpper();
    }
    return out;
}

} // namespace

QString resource_path(const QString& file, const QString& type, const QString& name)
{
    return file + QStringLiteral(".res/") + resource_segment(type) + u'/' + resource_segment(name);
}

// Stores one resource as a file beside the program file, under the path from resource_path. The
// source is chosen in order: text itself in text mode, then the stream, then text as the path of a
// file to copy.
void resource_update(const QString& file, const QString& type, const QString& name, const QString& text,
                     bool text_mode, QIODevice* stream)
{
    if (!QFileInfo(file).isFile())
        throw rv::DataError(QStringLiteral("传入的加载文件不存在:") + file);

    QByteArray data;
    if (text_mode) {
        data = text.toUtf8();
    } else if (stream) {
        data = stream_to_bytes(stream);
    } else if (!text.isEmpty()) {
        QFile source(text);
        if (!QFileInfo(text).isFile() || !source.open(QIODevice::ReadOnly))
            throw rv::DataError(QStringLiteral("传入的来源文件不存在:") + text);
        data = source.readAll();
    } else {
        // With no source a single zero byte is stored, and a failure to write it is not raised, as
        // given is false below.
        data = QByteArray(1, '\0');
    }
    const bool given = text_mode || stream || !text.isEmpty();

    const QString target = resource_path(file, type, name);
    // An empty type or name is refused here, because it would leave a path segment empty. The &&
    // order means no folder is created for it.
    bool ok = !type.isEmpty() && !name.isEmpty() && QDir().mkpath(QFileInfo(target).absolutePath());
    if (ok) {
        // QSaveFile puts the new content in place only at commit, so a failed write leaves the
        // earlier resource intact.
        QSaveFile out(target);
        ok = out.open(QIODevice::WriteOnly) && out.write(data) == data.size() && out.commit();
    }
    if (!ok && given)
        throw rv::DataError(QStringLiteral("更新空间文件失败!"));
}

quint16 make_lang_id(quint16 primary, quint16 sub_language)
{
    // The primary language takes the low ten bits and the sub-language the bits above: 4 and 2
    // give 4 + 2048 = 2052.
    return quint16(primary | (sub_language << 10));
}

namespace {

// The quoted flag tracks whether a quoted run is open, so runs and codes join without separators:
// a, tab, b gives 'a'#9'b'. A quote inside a run is doubled. Codes are UTF-16 units, so a
// character beyond the first 65536 gives two of them.
QString dfm_string(const QString& s)
{
    // Printable ASCII in quotes, everything else as #code, the way the
    // textual form format writes it.
    QString out;
    bool quoted = false;
    for (const QChar ch : s) {
        const ushort c = ch.unicode();
        if (c >= 32 && c < 127) {
            if (!quoted) {
                out += u'\'';
                quoted = true;
            }
            out += ch;
            if (ch == u'\'')
                out += u'\'';
        } else {
            if (quoted) {
                out += u'\'';
                quoted = false;
            }
            out += u'#' + QString::number(c);
        }
    }
    if (quoted)
        out += u'\'';
    return out.isEmpty() ? QStringLiteral("''") : out;
}

// Writes one object and, before its "end", its children, each level indented two more spaces.
// Property kinds not handled in the switch are left out, as are empty strings.
void dfm_object(QObject* o, int depth, QString& out)
{
    const QString pad(depth * 2, u' ');
    const QString cls = QString::fromLatin1(o->metaObject()->className());
    out += pad + QStringLiteral("object ")
        + (o->objectName().isEmpty() ? cls : o->objectName() + QStringLiteral(": ") + cls) + QStringLiteral("\r\n");
    const QMetaObject* mo = o->metaObject();
    for (int i = 0; i < mo->propertyCount(); ++i) {
        const QMetaProperty p = mo->property(i);
        const QString pname = QString::fromLatin1(p.name());
        // objectName is already in the header line, so it is not repeated as a property.
        if (!p.isReadable() || !p.isStored() || pname == QStringLiteral("objectName"))
            continue;
        const QVariant v = p.read(o);
        QString text;
        switch (v.metaType().id()) {
        case QMetaType::Bool: text = v.toBool() ? QStringLiteral("True") : QStringLiteral("False"); break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong: text = v.toString(); break;
        case QMetaType::Double: text = QString::number(v.toDouble()); break;
        case QMetaType::QString:
            if (v.toString().isEmpty())
                continue;
            text = dfm_string(v.toString());
            break;
        // A rectangle has no single value in this format and becomes four lines, written directly;
        // the continue then skips the common line below.
        case QMetaType::QRect: {
            const QRect r = v.toRect();
            out += pad + QStringLiteral("  Left = %1\r\n").arg(r.left());
            out += pad + QStringLiteral("  Top = %1\r\n").arg(r.top());
            out += pad + QStringLiteral("  Width = %1\r\n").arg(r.width());
            out += pad + QStringLiteral("  Height = %1\r\n").arg(r.height());
            continue;
        }
        default:
            if (p.isEnumType()) {
                text = v.toString();
                break;
            }
            continue;
        }
        out += pad + QStringLiteral("  ") + pname + QStringLiteral(" = ") + text + QStringLiteral("\r\n");
    }
    for (QObject* child : o->children())
        dfm_object(child, depth + 1, out);
    out += pad + QStringLiteral("end\r\n");
}

} // namespace

QString form_to_dfm(QObject* component, const QString& file_name)
{
    if (!component)
        return QString();
    QString text;
    dfm_object(component, 0, text);
    if (!file_name.isEmpty()) {
        QSaveFile out(file_name);
        // Opened without text translation, since the lines already end in CR LF. The file is
        // replaced only at commit, and the text is returned whether or not a file was asked for.
        if (!out.open(QIODevice::WriteOnly) || out.write(text.toUtf8()) < 0 || !out.commit())
            throw rv::DataError(QStringLiteral("无法写入文件:") + file_name);
    }
    return text;
}
