// The three steps of an upgrade run: storing the pending files in
// P_SYS_UPDATE (from the server, or from a backup point when restoring),
// running the SQL scripts among them on the business database, and copying
// a newly arrived metadata cache file into the system tables.

#include "upgrade/update_new.h"

#include "script/editor/syn_edit.h"

#include "core/db_helpers.h"
#include "core/globals.h"
#include "core/helpers_params.h"
#include "core/sys_data.h"
#include "platform/sys/error.h"
#include "platform/sys/messages.h"
#include "platform/sys/text_codec.h"

#include <QApplication>
#include <QBuffer>
#include <QProgressBar>
#include <QRegularExpression>

#include <algorithm>

namespace {

// Refusals that no retry can mend.
class Tfetch_refused : public rv::Error {
public:
    using rv::Error::Error;
};

using update_entry::name_of;
using update_entry::value_of;

// The version is the part before the first slash: "12/3456" gives 12. Text that is not a number,
// or an empty value, gives 0 and raises no error.
int version_of(const QString& value)
{
    bool ok = false;
    const int v = value.section(u'/', 0, 0).trimmed().toInt(&ok);
    return ok ? v : 0;
}

// Tells exec_script where a word ends. Digits, Latin letters, underscore and "@" are not listed
// and so belong to words, as do characters above 180. Controls, blanks and ASCII punctuation such
// as ";" and "^" separate them.
bool is_break_char(QChar c)
{
    const ushort u = c.unicode();
    return u <= 47 || (u >= 58 && u <= 63) || (u >= 91 && u <= 94) || u == 96 || (u >= 123 && u <= 126) || u == 167
           || u == 176 || u == 180;
}

// Decides the SYS_ID of a new P_SYS_UPDATE row: a name under one of these folders is stored with
// system 0 and so shared, another name under the current system. The prefixes expect a backslash.
bool is_shared_file(const QString& name)
{
    const QString n = name.toLower();
    return n.startsWith(QLatin1String("ini\\")) || n.startsWith(QLatin1String("root\\"))
           || n.startsWith(QLatin1String("udf\\"));
}

// The bytes are tested as a whole, so one sequence that is not valid UTF-8 makes the entire script
// read as GB18030. Plain ASCII reads the same either way.
QString script_text(const QByteArray& bytes)
{
    return rv::is_valid_utf8(bytes) ? QString::fromUtf8(bytes) : rv::from_gb18030(bytes);
}

// Clamps while the value is still 64 bits wide and narrows afterwards; a byte count of
// 3,000,000,000 would not fit an int, but the bar's maximum does.
void set_progress(QProgressBar* bar, qint64 value)
{
    bar->setValue(int(std::clamp<qint64>(value, bar->minimum(), bar->maximum())));
}

} // namespace

bool TF_update_new::safe_file_name(const QString& file_name)
{
    const QString name = file_name.trimmed();
    if (name.isEmpty() || name.startsWith(u'\\') || name.startsWith(u'/') || name.contains(u':'))
        return false;
    // Compares whole path parts, split at either slash: "a\..\b" is refused, while "a..b" passes
    // because its dots are part of a longer name. Blanks around a part do not hide the dots.
    for (const QString& part : name.split(QRegularExpression(QStringLiteral("[\\\\/]"))))
        if (part.trimmed() == QLatin1String(".."))
            return false;
    return true;
}

void TF_update_new::check_file_name(const QString& file_name)
{
    if (!safe_file_name(file_name))
        throw rv::Error(QStringLiteral("升级失败:\r\n") + file_name);
}

void TF_update_new::connect_server()
{
    // An open connection is kept, so callers can ask for it before each piece of work at no cost.
    if (cnt_socket.connected())
        return;
    try {
        cnt_socket.open();
    } catch (const std::exception& e) {
        throw rv::Error(QStringLiteral("更新服务器连接失败:\r\n") + rv::error_text(e));
    }
}

// The callable may run twice, so it must bear being repeated from its beginning. A failure of the
// second run goes to the caller as it is.
void TF_update_new::server_call(const std::function<void()>& call)
{
    connect_server();
    try {
        call();
    } catch (const std::exception&) {
        // A connection the server dropped since the last run is only noticed
        // by using it: once more on a new one. The server's own refusals
        // leave the connection open and stand.
        if (cnt_socket.connected())
            throw;
        connect_server();
        call();
    }
}

void TF_update_new::fetch_file(const QString& file_name, const std::function<void(const QByteArray&)>& take)
{
    const QString code = update_code();
    // Counts the failures over the whole file and is not reset when a chunk arrives. With
    // max_retry at 9, eight failures are followed by a new connection and the ninth ends the
    // fetch.
    int retry_count = 0;
    qint64 size = 0;
    qint64 position = 0;
    qint64 remaining = 0;
    bool need_open = true;
    connect_server();
    for (;;) {
        try {
            if (need_open) {
                // Runs again after each reconnect, because the new connection has to be told the
                // file once more. The size is read anew, while position keeps what was already
                // handed on: at position 40 of 100, 60 remain.
                size = cnt_socket.get_file(code, cur_sys_id, file_name);
                // An empty file counts as a refusal too. The refusal type passes the retry handler
                // below, so the server is not asked for the same file again.
                if (size <= 0)
                    throw Tfetch_refused(QStringLiteral("获取文件失败:") + file_name);
                remaining = size - position;
                need_open = false;
            }
            if (remaining <= 0)
                break;
            // The call advances working copies, and position and remaining take them over after
            // the checks. For a size of 100 and a chunk of 40 bytes, pos goes from 0 to 40. If the
            // call fails halfway, position is still 0 and the next attempt starts there.
            const qint64 before = position;
            qint64 pos = position;
            qint64 rest = remaining;
            const QByteArray chunk = cnt_socket.get_data(pos, rest);
            // A chunk that does not match the advance, or no advance at all,
            // would store a wrong file or never end.
            if (pos <= before || pos - before != chunk.size() || pos > size)
                throw rv::Error(QStringLiteral("更新服务器返回的数据无效:") + file_name);
            // Where the chunk goes is no server call: its failure is not
            // retried.
            try {
                take(chunk);
            } catch (const std::exception& e) {
                // Changing the type is what keeps a failed write out of the retry branch; a plain
                // error would reconnect and hand the same chunk to take a second time.
                throw Tfetch_refused(rv::error_text(e));
            }
            // Counted after take has accepted the chunk, so a repeated read is not added twice.
            // The total runs on across files, as the bar shows the bytes of the run and not of one
            // file.
            done_size += pos - before;
            set_progress(ProgressBar1, done_size);
            position = pos;
            remaining = rest;
            // A large file takes a while: the window keeps painting.
            QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        } catch (const Tfetch_refused&) {
            throw;
        } catch (const std::exception& e) {
            const QString message = rv::error_text(e);
            if (++retry_count >= max_retry)
                throw rv::Error(QStringLiteral("升级失败:\r\n") + message);
            // Reconnecting has no retries of its own: if the server cannot be reached here, the
            // fetch ends even when attempts are left.
            try {
                cnt_socket.close();
                cnt_socket.open();
            } catch (const std::exception& e2) {
                throw rv::Error(QStringLiteral("更新服务器连接失败:\r\n") + rv::error_text(e2));
            }
            // Reading goes on from the position before the failed call.
            need_open = true;
        }
    }
    // The loop ends on the remaining count, which the server call updates. Should that reach zero
    // at position 60 of 100, or the file have become shorter between two attempts, the content is
    // incomplete and must not be used.
    if (position != size)
        throw rv::Error(QStringLiteral("获取文件失败:") + file_name);
}

QByteArray TF_update_new::fetch_file(const QString& file_name)
{
    QByteArray data;
    // A retry resumes after the last chunk taken, so appending gives the file without gaps or
    // repeats.
    fetch_file(file_name, [&data](const QByteArray& chunk) { data.append(chunk); });
    return data;
}

// Handles the entries that are not scripts, each in a transaction of its own through store_file. A
// failure therefore leaves the earlier files stored, and their positions in updated_list keep a
// repeated run from storing them again. Those are positions in update_list, so its order must not
// change between the two.
void TF_update_new::download_files()
{
    if (update_list.isEmpty())
        return;
    // One unsafe name refuses the whole list before anything is fetched or
    // stored.
    for (int i = 0; i < update_list.size(); ++i)
        if (!updated_list.contains(i))
            check_file_name(name_of(update_list.at(i)).trimmed());
    show_msg(QStringLiteral("进行系统数据更新"));
    // Restoring reads its content from the backup table, so that mode makes no server call here.
    if (update_mode == mode_general || update_mode == mode_custom) {
        server_call([this] { cnt_socket.get_download(update_code()); });
        log_line(QStringLiteral("开始升级..."));
    } else {
        log_line(QStringLiteral("开始恢复..."));
    }
    open_update_rows();
    const int update_rec = dbc_update.recNo();
    dbc_update.disableControls();
    // A destructor does this so that the cursor and the controls come back when store_file throws
    // as well. The record number is checked against the current count, since rows may have been
    // added or the dataset may have been empty.
    struct Restore_rows {
        rv::ClientDataset& ds;
        int rec;
        ~Restore_rows()
        {
            if (rec > 0 && rec <= ds.recordCount())
                ds.setRecNo(rec);
            ds.enableControls();
        }
    } restore_rows{dbc_update, update_rec};

    // Scripts are included in this total although they are skipped below, and run_sql_scripts goes
    // on with the same file_count. With three files and two scripts the message stands at 3/5 when
    // this loop ends, if counting began at 0.
    const int pending = update_list.size();
    for (int i = 0; i < update_list.size(); ++i) {
        const QString entry = update_list.at(i);
        const QString name = name_of(entry).trimmed();
        if (name.toLower().startsWith(QLatin1String("sql\\")))
            continue;
        if (updated_list.contains(i))
            continue;
        // A limited file is counted so that the message can reach its total, but it is not entered
        // in updated_list because nothing was stored.
        if (view_limited(name)) {
            ++file_count;
            show_msg(QString::number(file_count) + u'/' + QString::number(pending));
            continue;
        }
        check_file_name(name);
        // For "a.dll=12/3456" this is "12". When restoring, the same place holds the number of the
        // backup point, which store_file looks up as bak_ver.
        const QString version = value_of(entry).section(u'/', 0, 0).trimmed();
        store_file(name, version);
        updated_list << i;
        ++file_count;
        show_msg(QString::number(file_count) + u'/' + QString::number(pending));
        log_line(QString::number(file_count) + u'.' + name + QStringLiteral(" 成功"));
        // When restoring no bytes are fetched and done_size stands still, so the bar moves by
        // files in that mode.
        set_progress(ProgressBar1, update_mode == mode_restore ? qint64(file_count) : done_size);
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
}

// Works in two steps inside one transaction: the dataset writes the row with its versions, then a
// direct update fills FILE_DATA. The transaction is opened before the content is fetched and stays
// open for the whole download, because the blob is written on the same connection.
void TF_update_new::store_file(const QString& name, const QString& version)
{
    rv::db::Connection& sys = Dm_Data->morvi_sys;
    TTransactionDesc desc;
    if (!Dm_Data->start_trans(desc, &sys)) {
        rv::msg::plain(trans_busy_text());
        throw rv::Abort();
    }
    // The content goes from its source to FILE_DATA without passing whole
    // through this program: a file of hundreds of megabytes costs it a chunk.
    rv::db::Params data_params;
    QString data_expression;
    try {
        if (update_mode == mode_restore) {
            rv::db::Statement st(&sys);
            st.setSql(QStringLiteral("select file_data,file_ver2 from p_sys_upbak where (sys_id= :sys_id or sys_id= 0) "
                                     "and bak_ver= :bak_ver and file_name = :file_name "));
            st.params().setValue(QStringLiteral("sys_id"), cur_sys_id.toInt());
            st.params().setValue(QStringLiteral("bak_ver"), version.toInt());
            st.params().setValue(QStringLiteral("file_name"), name);
            st.execute();
            int rows = 0;
            // The rows are counted by reading them. Exactly one is required because the select is
            // used again below as a single value; the same name and backup number under both the
            // own system and system 0 would make two, and is refused.
            while (st.fetch())
                ++rows;
            if (rows != 1)
                throw rv::Error(QStringLiteral("备份文件不存在(文件名称/备份版次):") + name + u'/' + version);
            // The database copies the backup's bytes itself.
            data_expression = QStringLiteral("(select file_data from p_sys_upbak where (sys_id= :bak_sys_id or sys_id= 0) "
                                             "and bak_ver= :bak_bak_ver and file_name = :bak_file_name)");
            // These names differ from the row_ parameters added further down, since both sets end
            // up in one update statement.
            data_params.add(QStringLiteral("bak_sys_id")).setValue(cur_sys_id.toInt());
            data_params.add(QStringLiteral("bak_bak_ver")).setValue(version.toInt());
            data_params.add(QStringLiteral("bak_file_name")).setValue(name);
        } else {
            rv::db::BlobWriter blob(&sys);
            fetch_file(name, [&blob](const QByteArray& chunk) { blob.write(chunk); });
            // Closing the writer yields the value that stands for the finished blob, and this is
            // what gets bound. It has to come after the last chunk.
            data_params.add(QStringLiteral("file_data")).setValue(QVariant::fromValue(blob.close()));
            data_expression = QStringLiteral(":file_data");
        }

        // The match ignores case, so a server name in another spelling updates the existing row
        // instead of adding a second one; the stored spelling then stays.
        if (dbc_update.locate(QStringLiteral("FILE_NAME"), name, rv::LocateOption::CaseInsensitive)) {
            dbc_update.edit();
        } else {
            dbc_update.append();
            dbc_update.fieldByName(QStringLiteral("SYS_ID"))->setValue(is_shared_file(name) ? 0 : cur_sys_id.toInt());
            dbc_update.fieldByName(QStringLiteral("FILE_NAME"))->setValue(name);
            dbc_update.fieldByName(QStringLiteral("LIMIT_UPDATE"))->setValue(QStringLiteral("N"));
        }
        // A custom update marks the file as limited and records its version in FILE_VER1; a
        // general one uses FILE_VER2 and leaves the flag of an existing row alone. Restoring
        // changes neither version nor flag.
        if (update_mode == mode_custom) {
            dbc_update.fieldByName(QStringLiteral("LIMIT_UPDATE"))->setValue(QStringLiteral("Y"));
            dbc_update.fieldByName(QStringLiteral("FILE_VER1"))->setValue(version_of(version));
        } else if (update_mode == mode_general) {
            dbc_update.fieldByName(QStringLiteral("FILE_VER2"))->setValue(version_of(version));
        }
        rv::Field* file_ver = dbc_update.fieldByName(QStringLiteral("FILE_VER"));
        // Goes up with each store, restoring included: a row at 7 becomes 8 even when older
        // content is put back. It counts replacements and does not follow the server's version.
        file_ver->setValue(file_ver->asInteger() + 1);
        dbc_update.post();
        // The row must be in the table before the update below runs; a newly appended one would
        // otherwise not be found and the count of written rows would be 0.
        dbc_update.applyUpdates();
        // The row's own key, as the dataset wrote it.
        data_params.add(QStringLiteral("row_sys_id")).setValue(dbc_update.fieldByName(QStringLiteral("SYS_ID"))->value());
        data_params.add(QStringLiteral("row_file_name"))
            .setValue(dbc_update.fieldByName(QStringLiteral("FILE_NAME"))->value());
        const int written = sys.execute(QStringLiteral("update P_SYS_UPDATE set FILE_DATA = ") + data_expression
                                            + QStringLiteral(" where SYS_ID = :row_sys_id and FILE_NAME = :row_file_name"),
                                        data_params);
        // Any count other than 1 means the content did not land in exactly this row, and the
        // exception takes the version change back with it.
        if (written != 1)
            throw rv::Error(QStringLiteral("升级失败:\r\n") + name);
        Dm_Data->commit_trans(desc, &sys);
    } catch (...) {
        // An edit still open is dropped first, then the posted changes in the log, so that the
        // dataset does not show a row the database has rolled back.
        if (dbc_update.state() == rv::DatasetState::Edit || dbc_update.state() == rv::DatasetState::Insert)
            dbc_update.cancel();
        dbc_update.cancelUpdates();
        // An error from the rollback is swallowed so that the caller sees the one that caused it.
        try {
            Dm_Data->rollback_trans(desc, &sys);
        } catch (...) {
        }
        throw;
    }
    // Done after the commit, since up to that point the handler above may still need the change
    // log to undo the row.
    dbc_update.mergeChangeLog();
}

// Runs the pending scripts in list order, each with its own transaction and its own row. The first
// failure ends the loop; scripts before it stay committed and marked in updated_list, so a
// repeated run goes on with the failed one.
void TF_update_new::run_sql_scripts()
{
    if (update_mode == mode_restore || update_list.isEmpty())
        return;
    show_msg(QStringLiteral("更新SQL语句"));
    log_line(QStringLiteral("更新sql..."));
    open_update_rows();
    const int pending = update_list.size();
    for (int i = 0; i < update_list.size(); ++i) {
        const QString entry = update_list.at(i);
        // Lowered here, unlike in download_files, so new script rows are stored in lower case.
        const QString name = name_of(entry).trimmed().toLower();
        if (!name.startsWith(QLatin1String("sql\\")) || updated_list.contains(i))
            continue;
        if (view_limited(name)) {
            ++file_count;
            show_msg(QString::number(file_count) + u'/' + QString::number(pending));
            continue;
        }
        check_file_name(name);
        const QString version = value_of(entry).section(u'/', 0, 0).trimmed();
        // Fetched before the transaction starts, so a slow server does not hold it open. A script
        // is kept in memory whole because it has to be decoded and split.
        const QByteArray bytes = fetch_file(name);
        const QString script = script_text(bytes);

        TTransactionDesc desc;
        if (!Dm_Data->start_trans(desc)) {
            rv::msg::plain(trans_busy_text());
            throw rv::Abort();
        }
        try {
            // Another client may have run this version since the list was
            // read: a script runs once per version, never twice.
            if (script_ran_already(name, version_of(version))) {
                // Nothing was written; the commit just ends the transaction opened above. The
                // entry is marked as handled like one that ran.
                Dm_Data->commit_trans(desc);
                log_line(QStringLiteral("--") + name + QStringLiteral(" 已执行,跳过"));
                updated_list << i;
                ++file_count;
                show_msg(QString::number(file_count) + u'/' + QString::number(pending));
                set_progress(ProgressBar1, done_size);
                continue;
            }
            // The leading dashes make these lines SQL comments, matching the statements that
            // exec_script writes to the same log.
            log_line(QStringLiteral("--") + name);
            log_line(QStringLiteral("---------------------------"));
            exec_script(script, &Dm_Data->morvi_erp, mem_msg);
            // The row only records that the script ran: one per script and
            // system, updated when the script comes again.
            bool found = false;
            // Scripts are recorded under the current system alone; a row of the same name under
            // system 0 is not taken for it.
            const int sys_id = cur_sys_id.toInt();
            for (dbc_update.first(); !dbc_update.eof(); dbc_update.next()) {
                if (dbc_update.fieldByName(QStringLiteral("SYS_ID"))->asInteger() == sys_id
                    && dbc_update.fieldByName(QStringLiteral("FILE_NAME"))->asString().trimmed().compare(
                           name, Qt::CaseInsensitive)
                           == 0) {
                    found = true;
                    break;
                }
            }
            if (found) {
                dbc_update.edit();
            } else {
                dbc_update.append();
                dbc_update.fieldByName(QStringLiteral("SYS_ID"))->setValue(sys_id);
                dbc_update.fieldByName(QStringLiteral("FILE_NAME"))->setValue(name);
            }
            // Set for existing rows too, so a general run clears a "Y" left by a custom one. In
            // custom mode the next lines put it back.
            dbc_update.fieldByName(QStringLiteral("LIMIT_UPDATE"))->setValue(QStringLiteral("N"));
            if (update_mode == mode_custom) {
                dbc_update.fieldByName(QStringLiteral("LIMIT_UPDATE"))->setValue(QStringLiteral("Y"));
                dbc_update.fieldByName(QStringLiteral("FILE_VER1"))->setValue(version_of(version));
            } else {
                dbc_update.fieldByName(QStringLiteral("FILE_VER2"))->setValue(version_of(version));
            }
            // Keeps the bytes as they came from the server, not the decoded text, so the encoding
            // of the script is preserved.
            dbc_update.fieldByName(QStringLiteral("FILE_DATA"))->setValue(bytes);
            dbc_update.post();
            dbc_update.applyUpdates();
            Dm_Data->commit_trans(desc);
            dbc_update.mergeChangeLog();
        } catch (const std::exception& e) {
            if (dbc_update.state() == rv::DatasetState::Edit || dbc_update.state() == rv::DatasetState::Insert)
                dbc_update.cancel();
            dbc_update.cancelUpdates();
            try {
                Dm_Data->rollback_trans(desc);
            } catch (...) {
            }
            // The script's name goes in front, as the database's own message does not say which
            // script failed. Leaving here also skips the marking below, so the entry stays
            // pending.
            throw rv::Error(name + QStringLiteral("\r\n") + rv::error_text(e));
        }
        updated_list << i;
        ++file_count;
        show_msg(QString::number(file_count) + u'/' + QString::number(pending));
        set_progress(ProgressBar1, done_size);
    }
}

// Asks the database and not dbc_update, whose rows were read earlier and would miss what another
// client did since.
bool TF_update_new::script_ran_already(const QString& name, int version)
{
    rv::db::Statement st(&Dm_Data->morvi_sys);
    st.setSql(QStringLiteral("select file_ver1, file_ver2 from p_sys_update where sys_id = :sys_id and "
                             "lower(trim(file_name)) = :file_name"));
    st.params().setValue(QStringLiteral("sys_id"), cur_sys_id.toInt());
    st.params().setValue(QStringLiteral("file_name"), name.trimmed().toLower());
    st.execute();
    bool ran = false;
    while (st.fetch()) {
        const int column = update_mode == mode_custom ? 0 : 1;
        // A higher stored version counts as well: with 5 stored, 4 and 5 have run and 6 has not.
        // An empty column means this mode has not recorded the script yet, even if the other mode
        // has.
        if (!st.isNull(column) && st.int64Value(column) >= version)
            ran = true;
    }
    return ran;
}

// Cuts the script at the current terminator and runs the pieces in order. "SET TERM" is handled
// here and not sent to the database: it changes the terminator so that procedure bodies can
// contain semicolons. The result is false just for an empty script or a null connection; a failing
// statement leaves by exception.
bool TF_update_new::exec_script(const QString& script, rv::db::Connection* connection, rvs::TSynEdit* log)
{
    if (script.isEmpty() || !connection)
        return false;
    auto run = [&](const QString& statement) {
        // Blank pieces are normal, for instance between two adjacent terminators or before a SET
        // TERM.
        if (statement.trimmed().isEmpty())
            return;
        // Logged before it is executed, so after a failure the last statement in the log, without
        // a success line, is the one that failed.
        if (log)
            log->append(statement + u'\n');
        connection->execute(statement);
        if (log)
            log->append(QStringLiteral("--执行成功!\n"));
    };
    QString term = QStringLiteral(";");
    qsizetype start = 0;
    for (;;) {
        const qsizetype at = script.indexOf(term, start);
        if (at < 0)
            break;
        // The two words before the terminator, going backwards.
        qsizetype j = at - 1;
        // Reads backwards from the terminator and stops at start, so words of the previous
        // statement are not seen. In "SET TERM ^ ;" it passes the blank and the "^", then finds
        // TERM and after it SET.
        while (j >= start && is_break_char(script.at(j)))
            --j;
        const qsizetype word1_end = j + 1;
        while (j >= start && !is_break_char(script.at(j)))
            --j;
        const QString word1 = script.mid(j + 1, word1_end - (j + 1));
        while (j >= start && is_break_char(script.at(j)))
            --j;
        const qsizetype word2_end = j + 1;
        while (j >= start && !is_break_char(script.at(j)))
            --j;
        const qsizetype word2_start = j + 1;
        const QString word2 = script.mid(word2_start, word2_end - word2_start);
        // What stands between TERM and the old terminator is the new one: "^" in "SET TERM ^ ;",
        // and ";" in "SET TERM ; ^", which switches back.
        const QString between = script.mid(word1_end, at - word1_end).trimmed();
        if (word1.toUpper() == QLatin1String("TERM") && word2.toUpper() == QLatin1String("SET")
            && !between.isEmpty()) {
            // Runs what precedes SET in this piece, still under the old terminator. The search
            // then continues behind it, and one character is taken as the new terminator.
            run(script.mid(start, word2_start - start));
            start = at + term.size();
            term = between.left(1);
            continue;
        }
        run(script.mid(start, at - start));
        start = at + term.size();
    }
    const QString rest = script.mid(start);
    // The last statement may lack its terminator. A remainder of a single character, such as a
    // final line break, is not worth sending.
    if (rest.size() >= 2)
        run(rest);
    return true;
}

// Needs download_files to have finished, as it reads the cache file from P_SYS_UPDATE and not from
// the server. It does nothing when the run did not bring that file or the file is limited.
void TF_update_new::sync_sys_info()
{
    if (update_mode == mode_restore)
        return;
    // For system 12 the name is "data\data120.vzd".
    const QString name = QStringLiteral("data\\data") + cur_sys_id + QStringLiteral("0.vzd");
    bool listed = false;
    for (const QString& entry : update_list)
        if (name_of(entry).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            listed = true;
    if (!listed || view_limited(name))
        return;
    show_msg(QStringLiteral("同步系统信息0/7"));
    QByteArray content;
    {
        rv::db::Statement st(&Dm_Data->morvi_sys);
        st.setSql(QStringLiteral("select file_data from p_sys_update where sys_id= :sys_id and file_name= :file_name"));
        st.params().setValue(QStringLiteral("sys_id"), cur_sys_id.toInt());
        st.params().setValue(QStringLiteral("file_name"), name);
        st.execute();
        if (!st.fetch())
            throw rv::Error(QStringLiteral("未找到系统文件:") + name);
        content = st.bytesValue(0);
    }
    // The buffer reads from content without owning it, so content has to live until the load is
    // done.
    QBuffer stream(&content);
    stream.open(QIODevice::ReadOnly);
    TDm_sys_data& caches = Dm_Data->part<TDm_sys_data>();
    // Refills the caches that the steps below copy from, so it must come before them.
    caches.load_sys_data(cur_sys_id, &stream);

    struct Step {
        const char* table;
        const char* key;
        rv::ClientDataset* cache;
    };
    // Each key text is appended to "where sys_id = :sys_id", and its parameter names double as the
    // key columns in upsert_sys_table. A further table also needs the "/7" changed in both
    // messages.
    const Step steps[] = {
        {"p_program_perpty", " and program_no= :program_no", &caches.dbc_program_perty},
        {"p_table_perpty", " and program_no= :program_no and table_no = :table_no ", &caches.dbc_table_perty},
        {"p_field_perpty", " and program_no= :program_no and table_no = :table_no and field_no= :field_no ",
         &caches.dbc_field_perty},
        {"p_program_extend", " and program_no= :program_no and extend_no = :extend_no", &caches.dbc_program_extend},
        {"p_check_M", " and check_no= :check_no", &caches.dbc_check_m},
        {"p_check_d", " and check_id= :check_id", &caches.dbc_check_d},
        {"p_varibles", " and var_no= :var_no", &caches.dbc_varibles},
    };
    int n = 0;
    for (const Step& s : steps) {
        show_msg(QStringLiteral("同步系统信息") + QString::number(++n) + QStringLiteral("/7"));
        upsert_sys_table(QString::fromLatin1(s.table), QString::fromLatin1(s.key), *s.cache);
    }
}

// Inserts or updates one table row for each cache row, found by key. Table rows that the cache
// does not contain are left as they are; nothing is deleted.
void TF_update_new::upsert_sys_table(const QString& table, const QString& key_condition, rv::ClientDataset& cache)
{
    rv::ClientDataset& ds = Dm_Data->dbs_sys;
    rv::Provider& provider = Dm_Data->prd_sys_;
    const bool was_filtered = cache.filtered();
    const rv::UpdateMode mode = provider.updateMode();
    struct Restore {
        rv::ClientDataset& cache;
        rv::Provider& provider;
        rv::ClientDataset& ds;
        bool filtered;
        rv::UpdateMode mode;
        // The dataset, the provider and the cache belong to Dm_Data and are used beyond this
        // method, so their settings go back even when a row fails.
        ~Restore()
        {
            cache.setFiltered(filtered);
            provider.setUpdateMode(mode);
            if (ds.state() == rv::DatasetState::Edit || ds.state() == rv::DatasetState::Insert)
                ds.cancel();
            ds.close();
            dataset_rebuild_fields(ds, rv::ProviderFlags(), true);
        }
    } restore{cache, provider, ds, was_filtered, mode};
    // A filter left on by another user of the cache would hide rows from the loop, and they would
    // be missing from the table.
    cache.setFiltered(false);
    provider.setUpdateMode(rv::UpdateMode::WhereKeyOnly);

    ds.close();
    ds.setCommandText(QStringLiteral("select * from ") + table + QStringLiteral(" where sys_id = :sys_id ")
                      + key_condition);
    params_clear(ds.params(), false);
    // The columns of the parameters are the key: rows are found and
    // written by them alone.
    QStringList keys;
    // For p_check_d this gives sys_id and check_id, taken from the statement so that the search
    // and the update cannot use different keys.
    for (int i = 0; i < ds.params().count(); ++i)
        keys << ds.params()[i].name;
    auto mark_keys = [&ds, &keys] {
        // Starts with all columns as plain data and then raises the key columns. With WhereKeyOnly
        // these alone identify the row, so a changed value in another column does not stop the
        // update.
        dataset_rebuild_fields(ds, rv::ProviderFlags(rv::ProviderFlag::InUpdate), false);
        for (const QString& k : keys)
            if (rv::Field* f = ds.findField(k))
                f->setProviderFlags(rv::ProviderFlags(rv::ProviderFlag::InUpdate) | rv::ProviderFlag::InWhere
                                    | rv::ProviderFlag::InKey);
    };
    // Opened once without a row's values to have the columns at hand; the loop reopens it for each
    // cache row and sets the marks again.
    ds.open();
    mark_keys();
    ds.close();

    // At least 1, because Qt shows a range of 0 to 0 as a busy bar, which an empty cache would
    // otherwise cause.
    ProgressBar1->setRange(0, std::max(1, cache.recordCount()));
    ProgressBar1->setValue(0);
    int row = 0;
    for (cache.first(); !cache.eof(); cache.next()) {
        // Takes the key values from the current cache row, so the reopened dataset holds just the
        // matching table row, or none if it is new.
        params_from_fields(ds.params(), cache.fields(), false);
        ds.close();
        ds.open();
        mark_keys();
        if (ds.recordCount() == 1)
            ds.edit();
        else
            ds.append();
        fields_copy(&cache, &ds, false, {}, nullptr, QString(), nullptr);
        ds.post();
        ds.applyUpdates();
        ds.mergeChangeLog();
        ProgressBar1->setValue(std::min(++row, ProgressBar1->maximum()));
    }
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}
