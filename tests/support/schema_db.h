#pragma once
// Databases made from the schema/ files, as the installation's are, and the
// data module attached to them.

#include "support/db.h"

#include "core/dm_data.h"
#include "tools/schema_loader/schema_loader.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace testsupport {

inline QString schema_dir()
{
    // Named by ctest; run by hand, the schema folder of this source tree.
    const QString env = qEnvironmentVariable("RV_SCHEMA_DIR");
    if (!env.isEmpty())
        return env;
    return QFileInfo(QStringLiteral(__FILE__)).dir().filePath(QStringLiteral("../../schema"));
}

inline QString schema_file(const QString& name)
{
    return QDir(schema_dir()).filePath(name);
}

// A database at path made from the named schema files ("sys.sql", ...);
// returns the path.
inline QString create_schema_db(const QString& path, const QStringList& schema_files)
{
    QStringList files;
    for (const QString& f : schema_files)
        files << schema_file(f);
    // A copy of the one this program made and kept from the same scripts;
    // made here when there is none to copy.
    QCryptographicHash key(QCryptographicHash::Sha1);
    add_program(key, "schema database");
    const QString kept = !add_files(key, files) ? QString() : kept_folder(key, [&](const QString& folder) {
        try {
            create_schema_database(folder + QStringLiteral("/schema.fdb"), db_user, db_pwd, files);
            return true;
        } catch (const SchemaError&) {
            return false;
        }
    });
    if (!copy_kept_file(kept, QStringLiteral("schema.fdb"), path))
        create_schema_database(path, db_user, db_pwd, files);
    return path;
}

// The system, log and business databases of one installation in a temporary
// folder; a database left out keeps an empty path.
class SchemaDatabases {
public:
    enum Which { Sys = 1, Log = 2, Erp = 4, All = Sys | Log | Erp };

    explicit SchemaDatabases(int which = All)
    {
        EXPECT_TRUE(dir.isValid());
        if (which & Sys)
            sys = create_schema_db(dir.filePath(QStringLiteral("rv_sys.fdb")), {QStringLiteral("sys.sql")});
        if (which & Log)
            log = create_schema_db(dir.filePath(QStringLiteral("rv_log.fdb")), {QStringLiteral("log.sql")});
        if (which & Erp)
            erp = create_schema_db(dir.filePath(QStringLiteral("erp.fdb")), {QStringLiteral("business.sql")});
    }

    QTemporaryDir dir;
    QString sys, log, erp;
};

// One T per test process, made on first use and shared by every test that
// runs in that process, in any order: a test using it makes or cleans the
// rows it reads.
template <typename T>
T& per_process()
{
    static T t;
    return t;
}

// Attaches the data module's system, log and business connections to the
// databases that were made.
inline void connect_data_module(TDm_Data& dm, const SchemaDatabases& dbs)
{
    if (!dbs.sys.isEmpty())
        connect(dm.morvi_sys, dbs.sys);
    if (!dbs.log.isEmpty())
        connect(dm.morvi_log, dbs.log);
    if (!dbs.erp.isEmpty())
        connect(dm.morvi_erp, dbs.erp);
}

} // namespace testsupport
