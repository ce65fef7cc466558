#pragma once
// Where script objects come from: rows of table p_object in the business
// database (obj_name, data, flag) or scrambled object files under the
// program's dll/ folder. The engine asks it for an object's source and its
// change stamp; nothing here writes the store (the packer of tools/objpack
// writes the files).

#include "script/script_db.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

namespace rv::db {
class Statement;
}

namespace rvs {

// sys.ini, section SYS: the key of the object files, kept enciphered with the
// string cipher (core/cipher.h; the default cipher key deciphers it).
inline constexpr const char* obj_file_key_name = "obj_file_key";
// Its default: the enciphered form of the key our packer uses by default.
extern const char* const obj_file_key_default;

// The deciphered object-file key for an enciphered setting text (the default
// when the text is empty). A text that does not decipher gives an empty key,
// so that every file reads as garbage and no object is found by accident.
QString object_file_key_from(const QString& enciphered);
// The key from the configuration (sys_ini when it is open), deciphered.
QString object_file_key();

// Object and file names must stay inside the dll/ folder: no path separator,
// no "..", no NUL.
bool object_name_is_safe(const QString& name);

// The bytes of an object file for a source text (UTF-8, scrambled with the
// key through the scrambled memory stream), and the way back: the file's
// bytes unscrambled, read as UTF-8 when they are valid UTF-8, else GB18030.
QByteArray pack_object_source(const QString& source, const QString& key);
QString unpack_object_source(const QByteArray& bytes, const QString& key);

class ObjectStore : public ScriptDb {
public:
    enum class Mode { table, files };

    ObjectStore();
    ~ObjectStore() override;

    // Unset values follow the session globals at every lookup: the mode from
    // cfg_is_dll (exactly "N" selects the table), the folder from dll_path,
    // the system number from cur_sys_id. The key is read from the
    // configuration when the store is made.
    std::optional<Mode> mode;
    std::optional<QString> folder; // with a trailing separator
    std::optional<QString> sys_id;
    QString key;

    Mode current_mode() const;
    // The object file of a name: <folder><sys_id>/<name>.dll when it exists,
    // else <folder><name>.dll when that exists, else empty. Unsafe names give
    // empty.
    QString object_file(const QString& name) const;

    bool load_source(const QString& name, QString* source, QString* stamp) override;
    QString get_stamp(const QString& name) override;

    // The names the store holds, lower case, sorted. Table mode reads them on
    // the engine's current connection; file mode lists the object files of
    // the system's folder and of the common one.
    QStringList object_names();
    // Writes an object's source. Table mode: the row's data and a new flag
    // (the save time), inserted when the name is new. File mode: the packed
    // file, written under a temporary name and renamed over the object's
    // file (a new object goes to the common folder). Raises a script error
    // on failure; returns the new stamp.
    QString save_source(const QString& name, const QString& source);

private:
    // The lookup statement on the engine's current connection (re-made when
    // the connection changes); nullptr without a connection.
    rv::db::Statement* lookup(const QString& sql);

    QPointer<Connection> m_connection;
    QString m_sql;
    std::unique_ptr<rv::db::Statement> m_statement;
};

// The process's object store, made from the configuration on first use and
// installed as the engine's object source by the engine's start.
ObjectStore& object_store();

} // namespace rvs
