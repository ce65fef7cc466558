#pragma once
// The updater: brings the installation's files up to the versions stored in
// the system database's p_sys_update and then starts the main program.
//
// Messages go through the platform's message service and the start of the
// main program through its process start, so tests can watch both.

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

namespace rv {
class IniFile;
}
namespace rv::db {
class Connection;
}

namespace rv::updater {

class TF_UPDATE;

// One file to fetch: the stored name (trimmed) and its stored version.
struct UpdateEntry {
    QString name;
    int version = 0;
};

// The updater's data module: configuration, connection, version comparison,
// fetching and writing, start of the main program.
class Tdm_data {
public:
    // executablePath: the updater's own program file, whatever it is called;
    // its folder is the program folder, and the file itself is never written.
    explicit Tdm_data(const QString& executablePath);
    ~Tdm_data();
    Tdm_data(const Tdm_data&) = delete;
    Tdm_data& operator=(const Tdm_data&) = delete;

    // Reads ini/sys.ini and connects to the system database; false (after the
    // message) when the connection failed.
    bool read_update_config();
    // Fills update_list with every stored file newer than its recorded version.
    // Raises rv::db::DbError when the list cannot be read.
    void read_update_list();
    // Fetches and writes every entry of update_list and records the versions;
    // form may be null. Raises rv::db::DbError when a file cannot be fetched
    // (nothing is written then).
    void write_update_files(TF_UPDATE* form);
    // Starts the main program with "succ" from the root folder.
    void start_main_program();

    const QList<UpdateEntry>& update_list() const { return m_update_list; }
    QString programDir() const { return m_programDir; }
    QString rootDir() const { return m_rootDir; }
    // The database text of the last connection attempt.
    QString database() const { return m_database; }
    QString versionFile() const;

private:
    rv::IniFile& version_ini();
    void disconnect();

    QString m_executablePath;
    QString m_ownFile; // m_executablePath with its links followed
    QString m_programDir; // ends with a separator
    QString m_rootDir;    // ends with a separator
    QString m_database;
    QString m_targetProgram;
    std::unique_ptr<rv::IniFile> sys_ini;
    std::unique_ptr<rv::IniFile> m_versionIni; // null while it is sys.ini itself
    std::unique_ptr<rv::db::Connection> ado_cnt;
    QList<UpdateEntry> m_update_list;
};

// Where a stored file name goes below the root folder: a leading "root\" is
// dropped, the rest is split on either separator and each part is matched
// without regard to case against what already exists. Refused: a name that is
// absolute or climbs out with "..", a name that ends in no file (empty, "."
// last, a separator last), and a name whose path leads out of the root folder
// through a link, be it a folder on the way or the file itself.
struct TargetPath {
    QString path; // in the installation, as shown to the user
    QString real; // the same file with every link followed: where it is written
    bool refused = false;
};
TargetPath resolve_update_path(const QString& rootDir, const QString& storedName);

// Whether a stored name can be a key of the version file: no line break, no
// "=", not beginning with "[" or ";". Other names are refused, not written.
bool storable_version_key(const QString& name);

// Closes the connection, sets its database (database_address of the host, the
// server port and the database), user and password and connects. Empty on
// success, "连接错误:" + the driver's text on failure.
QString db_connect(rv::db::Connection* connection, const QString& host, int port, const QString& database,
                   const QString& user, const QString& password);

// What the updater asks when the server answers nothing at its start: 是
// tries again.
QString server_silent_question();

// The whole run: configuration, comparison, writing, start. executablePath is
// the updater's own program file (the running one): its folder is the program
// folder. Returns 0 when the run went to its end (the main program may still
// have been missing), 1 when it ended early (no connection, or a database
// error while reading or fetching).
int updater_main(const QString& executablePath);

// The program files of an installation ("rv_urp", "RV_ERP").
QString own_program_name();
QString main_program_name();

} // namespace rv::updater
