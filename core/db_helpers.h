#pragma once
// Helpers around databases, datasets and files: (re)connecting, the query
// guard, one-value queries, filling parameters from the current record,
// copying field values with a guard against update cycles, setting a field
// from typed text, the quick text filter of a grid, resources written beside
// a library file, deleting folder trees and the lock test of database files.

#include "platform/data/field.h"
#include "platform/db/params.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>

class QIODevice;
class QObject;
struct Tfield_link;

namespace rv {
class ClientDataset;
class Dataset;
class Field;
namespace db {
class Connection;
enum class LimboMet;
struct LimboResolution;
}
} // namespace rv

// ---------------------------------------------------------------------------
// Connections and queries

// Closes the connection, sets its database (database_address of the host,
// the server port and the database), user and password, and connects. Empty
// on success, "连接错误:" followed by the driver's text on failure; nothing
// happens (and the result is empty) without a connection. Once attached, the
// database's limbo transactions, left by a process that died while it
// committed a save, are decided and ended (resolve_attached_limbo) unless
// end_limbo is false.
// Ends the limbo transactions of an attached database in every participating
// database (the data module's open connections first) and appends a line for
// each to "limbo.log" in the temporary folder (a transaction left undecided
// once, for the same reason, is not written again). Returns those lines.
QStringList resolve_attached_limbo(rv::db::Connection& connection);
// The same for the one transaction a save of this session left in limbo (its
// number in the connection's database), ended by this client itself: when
// another client holds the right to end it, waiting is told at once and that
// client waited for up to wait_s seconds in all (a long step of the window
// running meanwhile lets the user stop the wait). Returns what was done.
QList<rv::db::LimboResolution> resolve_own_limbo(rv::db::Connection& connection, quint64 transaction, int wait_s,
                                                 const std::function<void()>& waiting);
// The same, for a statement of this session that met a record of the
// transaction (0: not told) stuck in limbo in the connection's database:
// whether something was ended (the statement may run again), or what holds
// the record when nothing could be.
rv::db::LimboMet end_met_limbo(rv::db::Connection& connection, quint64 transaction);
// How long a transaction of the session's connections waits for a lock
// another one holds before it fails with the engine's lock time-out; a
// user's command that met it tries again, in a long step the user can stop,
// up to its own bound.
inline constexpr int session_lock_timeout_s = 4;
// How long a user's command (a save, a deletion, an audit) goes on trying
// while another user holds what it must change, before it gives up with
// lock_wait_text(): the installation's setting SYS/lock_wait (cfg_lock_wait),
// this when it has none.
inline constexpr int lock_wait_default_s = 40;
// Whether what a command failed on is held by another user: a row the other
// locked (its lock held the command past the session's lock timeout) or
// changed under it (the engine tells the two apart by no code of its own),
// or a key the other's unfinished transaction inserted, which the engine
// reports as a duplicate once its wait for the other runs out although no
// committed row holds the key. Looks for the key's row, in a transaction of
// its own, on the session's connections: call it once the command's
// transaction is rolled back.
bool held_by_another_user(const std::exception& e);
// Whether a command that failed on what another user holds
// (held_by_another_user) should try again: it has waited less than its
// bound, and the user did not ask to stop.
bool wait_on_lock_again(bool held, qint64 waited_ms);
// The command a user gave up on while another user held what it needed:
// its message says what it did not do.
enum class Theld_command { save, deletion, check, uncheck, void_it, restore };
// What the user reads when another user's lock held the command past its
// bound; nothing of it was written.
// The session's bound (cfg_lock_wait) is the one it names, or the seconds
// given.
QString lock_wait_text(Theld_command command = Theld_command::save);
QString lock_wait_text(Theld_command command, int seconds);
// What the user reads when another program's unfinished transaction, left
// in limbo, holds the row the numbering draws from.
QString numbering_limbo_text();
// The temporary folder, where "limbo.log" and the notes of a distributed
// commit's parts (rv::db::note_parts) are kept.
QString limbo_record_folder();

QString db_connect(rv::db::Connection* connection, const QString& host, const QString& database,
                   const QString& user, const QString& password, int port = 0, bool end_limbo = true);
// Attaches the data module's system and log databases (db_connect), then
// ends the limbo transactions of both. Empty on success, else db_connect's
// text for the first that failed.
QString connect_system_databases(const QString& host, const QString& sys_database, const QString& log_database,
                                 const QString& user, const QString& password, int port = 0);

// Whether a connection is gone is decided here, for every caller. The data
// module's connections (system, log, business, HR, mail) whose attachment is
// known to be lost, or with ask_server that the server no longer answers
// for (one round trip each; an embedded database always answers).
QList<rv::db::Connection*> session_connections_gone(bool ask_server);
// A failure came from a connection that is gone: the engine said so, or
// (the error passed through code that keeps only its text) one of the
// connections given is known to be lost since.
bool connection_gone(const std::exception& e, const QList<rv::db::Connection*>& connections);

// What reattach_session found and did.
enum class Treattach { none, reattached, failed };
// The data module's connections (system, log, business, and the HR and mail
// ones when attached) whose attachment is known to be lost, or with
// ask_server that the server no longer answers for, are attached again with
// the settings they had: the limbo transactions the loss left are ended
// (resolve_attached_limbo), and the logged-in user's session id, user row
// and session context are set again as the login sets them (then the data
// module's session_restored runs). Nothing is done while one of them is in a
// transaction. failed: the system, log or business database could not be
// attached (the server does not answer yet; the next call tries again).
// Without restore_session (the login, before there is a session) only the
// databases are attached again.
Treattach reattach_session(bool ask_server, bool restore_session = true);
// What the user reads when reattach_session failed: that the server does
// not answer (it kept still past the bound), or that the connection broke.
QString session_gone_text();

// True when none of INSERT, ALTER, CREATE, DROP, DELETE, EXEC, SHUTDOWN, KILL,
// TRUNCATE occurs in the text (case-sensitive, also inside longer words);
// otherwise shows "查询语句包含非法字符,请重新确认" and returns false.
bool sql_is_safe(const QString& sql);

// Closes the dataset (an SQL query or a client dataset), gives it the text,
// opens it and returns the first field of the first row as text (empty when
// there is no row). A failure is shown in a message box titled "提示" and
// gives the empty text. The dataset is left open on success.
QString sql_first_value(rv::Dataset* dataset, const QString& sql);
// As sql_first_value: the text of every field of the first row (empty texts
// when there is no row; an empty list after a failure).
QStringList sql_first_row(rv::Dataset* dataset, const QString& sql);

// Opens the client dataset; any failure is raised again as rv::DataError
// with the same message.
void dataset_open(rv::ClientDataset& dataset);
// Closes the dataset, clears its filter text, switches filtering off and
// removes its filter handler.
void dataset_reset(rv::Dataset& dataset);
// The terms of the text split at ";": for each visible text field one group
// "(f like '%t1%' AND f like '%t2%')", groups joined by " OR ". The filter
// becomes that expression (empty for a blank text) and filtering is on.
// Quotes in a term are doubled, so a term is always taken as text.
void dataset_quick_filter(rv::Dataset& dataset, const QString& terms);
// Drops the field settings the dataset had (every field back to the default
// provider flags and not read-only); unless clear_only, every field then
// takes the given provider flags.
void dataset_rebuild_fields(rv::Dataset& dataset, rv::ProviderFlags flags, bool clear_only);

// One entry of a connection's error list.
struct Tdb_error_entry {
    qint64 native_error = 0;
    QString description;
};
// "i:错误代号:<native>\r描述:<description>" per entry, joined by "\r".
QString ado_errors_text(const QList<Tdb_error_entry>& errors);

// The last error text stored for a connection (set_last_error), cleared by
// reading; empty without a connection.
QString take_last_error(rv::db::Connection* connection);
void set_last_error(rv::db::Connection* connection, const QString& text);

// The whole stream from position 0; what was read before a failure.
QByteArray stream_to_bytes(QIODevice* stream);

// ---------------------------------------------------------------------------
// Parameters and fields

// Fills each parameter from the field named like it, else like its base name
// (param_name_parse with suffix: date1 and date2 read the field date).
// Parameters named like a field of `skip` are left alone. A text field gives
// its text without trailing blanks (text parameter, size twice the length),
// another field its value; an empty field gives null (an untyped parameter
// becomes a text parameter). Without a field a non-empty value stays and any
// other becomes null; with strict set a missing field raises rv::DataError
// "该参数不存在:" + name. True when some parameter received a non-empty value.
bool params_from_fields(rv::db::Params& params, const QList<rv::Field*>& fields, bool strict,
                        const QList<rv::Field*>* skip = nullptr);
// The fields of a dataset; none without one.
QList<rv::Field*> fields_of(const rv::Dataset* dataset);
// Puts a dataset (if any) into edit state unless it is being edited or inserted.
void ensure_editing(rv::Dataset* dataset);
// The same rules for the parameters of a mail server command.
bool parameters_from_fields(rv::db::Params& params, const QList<rv::Field*>& fields, bool strict,
                            const QList<rv::Field*>* skip = nullptr);
// Each parameter takes the type, size and scale of the field of its name (or
// base name); with strict set a missing field raises "该参数不存在:" + name.
void params_types_from_fields(rv::db::Params& params, const QList<rv::Field*>& fields, bool strict);

// Copies values of the source's current record into the target's current
// record (put into edit state as needed):
//  - names = {"@current"}: the trigger field gets the source's first field
//    (trimmed text; a blob as bytes), or null with set_null;
//  - names empty: every source field into the target field of the same name,
//    except audit columns, system columns (unless the source has one field),
//    missing or read-only targets and the names in `excluded` ("a;b", lower
//    case);
//  - other names: each named field (excluded not applied).
// With a trigger field and a link head, a value is written only while the
// field-link guard allows it.
void fields_copy(rv::Dataset* source, rv::Dataset* target, bool set_null, const QStringList& names,
                 rv::Field* trigger, const QString& excluded, Tfield_link* link);

// Sets a field from typed text by its type: numbers (blank: null; otherwise
// it must read as a number, else "转换成数字出错,字段名:" + name + ",字段值:" +
// text), texts unchanged, dates and times through str_to_date (blank: null;
// unreadable: "转换成时间出错,字段名:" + name + ",字段值:" + text), anything else
// the trimmed text or null. Errors leave the field unchanged.
void field_set_text(rv::Field* field, const QString& text);

// Field-link chains (cycle guard of field-to-field copies on one record).
// The head for the field on its dataset's current record (record count + 1
// while inserting): an existing head is marked closed and returned, else a
// new head is added to field_link_list. nullptr for no field.
Tfield_link* field_link_get(rv::Field* field);
// Appends the field to the chain unless the head is closed or the field
// already stands in it.
void field_link_add(rv::Field* field, Tfield_link* head);
// False when another chain of the same record holds the field, that chain's
// first field has a non-empty text and that first field also stands in this
// chain (the copy would feed back into the change that caused it).
bool field_link_allowed(rv::Field* field, Tfield_link* head);

// ---------------------------------------------------------------------------
// Files and resources

// True when the file exists and another holder has it open exclusively (the
// embedded engine locks an attached database file); false for a missing file.
bool file_is_locked(const QString& path);
// The system's folder for temporary files, with a trailing separator (empty
// when there is none).
QString temp_dir();
// Deletes every file and subfolder of the folder (hidden and read-only ones
// too; a symbolic link is removed itself, never followed), and with
// remove_self the folder itself. Files that could not be deleted go to
// `failed`, deleted ones to `deleted`. False when anything could not be
// removed or the path is empty.
bool folder_delete(const QString& folder, bool remove_self, QStringList* failed = nullptr,
                   QStringList* deleted = nullptr);

// Resources of a library file are kept beside it, one file per resource:
// <file>.res/<TYPE>/<NAME> with type and name upper-cased and every character
// outside A-Z, 0-9, "_", "-" and "." written as %XX (UTF-8), so a name never
// leaves that folder. resource_path gives that path.
QString resource_path(const QString& file, const QString& type, const QString& name);
// Writes one resource of the file: with text_mode the text's UTF-8 bytes,
// else with a stream the whole stream, else with a text the content of the
// file it names ("传入的来源文件不存在:" + path when missing), else a single
// byte. The file must exist ("传入的加载文件不存在:" + file). A failed write
// raises "更新空间文件失败!" when data was given. Other resources are kept.
void resource_update(const QString& file, const QString& type, const QString& name, const QString& text,
                     bool text_mode, QIODevice* stream);
// primary OR (sub-language << 10), 16 bits.
quint16 make_lang_id(quint16 primary, quint16 sub_language);

// The component and the components it owns in the textual form format
// ("object name: TClass ... end"), with their stored properties; written to
// file_name too when one is given (replacing it).
QString form_to_dfm(QObject* component, const QString& file_name = QString());
