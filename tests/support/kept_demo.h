#pragma once
// A demo installation of a test's own, copied from the one this program
// built from this build's schema files and kept (kept_builds.h): building
// one takes a second of processor time, a copy a fraction of that.

#include "support/kept_builds.h"
#include "support/schema_db.h"

#include "tools/mkdemo/demo_builder.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <system_error>

namespace testsupport {

// The kept installation ("demo" in the kept folder) and the folder it was
// built in, which its settings name; empty texts when none can be kept.
struct KeptDemo {
    QString folder;
    QString built_at;
};

inline KeptDemo kept_demo()
{
    QCryptographicHash key(QCryptographicHash::Sha1);
    add_program(key, "demo installation");
    const QDir schema(schema_dir());
    QStringList scripts;
    for (const QString& name : schema.entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name))
        scripts << schema.filePath(name);
    if (!add_files(key, scripts))
        return {};
    const QString kept = kept_folder(key, [](const QString& folder) {
        DemoOptions o;
        o.folder = folder + QStringLiteral("/demo");
        o.schema_dir = schema_dir();
        try {
            build_demo_installation(o);
        } catch (const DemoError&) {
            return false;
        }
        QFile at(folder + QStringLiteral("/built_at"));
        const QByteArray path = o.folder.toUtf8();
        return at.open(QIODevice::WriteOnly) && at.write(path) == path.size();
    });
    QFile at(kept + QStringLiteral("/built_at"));
    if (kept.isEmpty() || !at.open(QIODevice::ReadOnly))
        return {};
    return {kept + QStringLiteral("/demo"), QString::fromUtf8(at.readAll())};
}

// A fresh demo installation in the folder, which must not exist yet;
// returns the folder. The copy's settings that name files of the
// installation name its own. Where no copy can be made it is built there.
inline QString demo_copy(const QString& folder)
{
    static const KeptDemo source = kept_demo();
    std::error_code error;
    if (!source.folder.isEmpty() && !QFileInfo::exists(folder)) {
        std::filesystem::copy(source.folder.toStdString(), folder.toStdString(),
                              std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks,
                              error);
        const QDir ini(folder + QStringLiteral("/ini"));
        for (const QString& name : error ? QStringList{} : ini.entryList({QStringLiteral("*.ini")}, QDir::Files)) {
            QFile f(ini.filePath(name));
            if (!f.open(QIODevice::ReadOnly)) {
                error = std::make_error_code(std::errc::io_error);
                break;
            }
            QByteArray text = f.readAll();
            f.close();
            if (!text.contains(source.built_at.toUtf8()))
                continue;
            text.replace(source.built_at.toUtf8(), folder.toUtf8());
            if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text) != text.size()) {
                error = std::make_error_code(std::errc::io_error);
                break;
            }
        }
        if (!error)
            return folder;
        std::filesystem::remove_all(folder.toStdString(), error);
    }
    DemoOptions o;
    o.folder = folder;
    o.schema_dir = schema_dir();
    build_demo_installation(o);
    return folder;
}

} // namespace testsupport
