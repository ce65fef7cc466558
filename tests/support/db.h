#pragma once
// Embedded test databases: the account they are made with, making an empty
// one and attaching to one, and a test with databases of its own.

#include "platform/db/connection.h"
#include "support/kept_builds.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <utility>

namespace testsupport {

inline const QString db_user = QStringLiteral("SYSDBA");
inline const QString db_pwd = QStringLiteral("masterkey");

// Bound values by name.
inline rv::db::Params params(std::initializer_list<std::pair<QString, QVariant>> values)
{
    rv::db::Params p;
    for (const auto& [name, value] : values)
        p.add(name).setValue(value);
    return p;
}

// The rows a select gives, each its columns' texts trimmed and joined by
// "|", sorted.
inline QStringList sorted_rows(rv::db::Connection& c, const QString& sql)
{
    rv::db::Statement s(&c);
    s.setSql(sql);
    s.execute();
    QStringList rows;
    while (s.fetch()) {
        QStringList cells;
        for (int i = 0; i < s.columnCount(); ++i)
            cells << s.stringValue(i).trimmed();
        rows << cells.join(u'|');
    }
    rows.sort();
    return rows;
}

// An empty database at path; returns the path.
inline QString create_db(const QString& path)
{
    // A copy of the one this program made and kept; made here when there is
    // none to copy.
    QCryptographicHash key(QCryptographicHash::Sha1);
    add_program(key, "empty database");
    const QString kept = kept_folder(key, [](const QString& folder) {
        try {
            rv::db::Connection::createDatabase(folder + QStringLiteral("/empty.fdb"), db_user, db_pwd);
            return true;
        } catch (const rv::db::DbError&) {
            return false;
        }
    });
    if (!copy_kept_file(kept, QStringLiteral("empty.fdb"), path))
        rv::db::Connection::createDatabase(path, db_user, db_pwd);
    return path;
}

inline void connect(rv::db::Connection& c, const QString& path, bool read_only = false)
{
    c.setDatabase(path);
    c.setUser(db_user);
    c.setPassword(db_pwd);
    c.setReadOnly(read_only);
    c.open();
}

inline std::unique_ptr<rv::db::Connection> open_db(const QString& path, bool read_only = false)
{
    auto c = std::make_unique<rv::db::Connection>();
    connect(*c, path, read_only);
    return c;
}

// Each test gets its own database files in a temporary folder, and an open
// connection to "main.fdb" among them.
class DbTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        conn = open(newDatabase(QStringLiteral("main.fdb")));
    }

    QString newDatabase(const QString& name) { return create_db(dir.filePath(name)); }

    std::unique_ptr<rv::db::Connection> open(const QString& path, bool readOnly = false)
    {
        return open_db(path, readOnly);
    }

    QTemporaryDir dir;
    std::unique_ptr<rv::db::Connection> conn;
};

} // namespace testsupport
