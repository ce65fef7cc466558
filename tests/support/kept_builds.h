#pragma once
// What a test program builds the same way again and again (an empty
// database, a database made from the schema's scripts, a demo installation)
// is built once and kept in the build's test_cache; every test then takes a
// copy of its own. Each part of each program built its own, in both runs of
// the suite: about a tenth of the suite's processor time, the engine's most
// of it.
//
// A kept thing is named by the program that built it (its code builds it:
// a program built again keeps apart from what the one before kept) and by
// the bytes of every file it was built from.

#include <QByteArray>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

#include <sys/stat.h>

namespace testsupport {

// This program file as it is now: its path, size, inode and time.
inline QByteArray program_identity()
{
    const QByteArray exe = QFile::encodeName(QCoreApplication::applicationFilePath());
    struct stat st {};
    if (::stat(exe.constData(), &st) != 0)
        return exe;
    return exe + ' ' + QByteArray::number(qint64(st.st_size)) + ' ' + QByteArray::number(qint64(st.st_ino)) + ' '
           + QByteArray::number(qint64(st.st_mtim.tv_sec)) + '.' + QByteArray::number(qint64(st.st_mtim.tv_nsec));
}

// Starts the key of what this program builds of the kind.
inline void add_program(QCryptographicHash& key, const char* kind)
{
    key.addData(QByteArrayView(kind));
    key.addData(QByteArrayView("\0", 1));
    key.addData(program_identity());
}

// Adds each file's name and bytes to the key; false when one cannot be read.
inline bool add_files(QCryptographicHash& key, const QStringList& files)
{
    for (const QString& name : files) {
        QFile f(name);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        key.addData(QByteArrayView("\0", 1));
        key.addData(QFileInfo(name).fileName().toUtf8());
        key.addData(QByteArrayView("\0", 1));
        key.addData(QByteArray::number(f.size()));
        if (!key.addData(&f))
            return false;
    }
    return true;
}

// The folder kept under the key, made by `make` (given an empty folder;
// false when it failed) the first time. It is made apart and then named, so
// that a program reading it meanwhile sees all of it or nothing, and two
// programs making it at once each make their own: the first named stays.
// An empty text when nothing can be kept: the caller builds its own.
// Kept in the build's test_cache, in a folder of this program's name,
// unless another cache folder is given. What a build of the program before
// this one kept there is removed once this one keeps something: it is of
// no use to any program now, and a demo installation is megabytes.
inline QString kept_folder(const QCryptographicHash& key, const std::function<bool(const QString&)>& make,
                           QString cache = QString())
{
    if (cache.isEmpty())
        cache = QCoreApplication::applicationDirPath() + QStringLiteral("/../test_cache/builds/")
                + QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    const QString kept = cache + u'/' + QString::fromLatin1(key.result().toHex());
    if (QFileInfo(kept).isDir())
        return kept;
    if (!QDir().mkpath(cache))
        return QString();
    QTemporaryDir writing(cache + QStringLiteral("/writing-XXXXXX"));
    if (!writing.isValid() || !make(writing.path()))
        return QString();
    const QByteArray program = program_identity();
    QFile stamp(writing.filePath(QStringLiteral(".program")));
    if (!stamp.open(QIODevice::WriteOnly) || stamp.write(program) != program.size())
        return QString();
    stamp.close();
    if (!QDir().rename(writing.path(), kept))
        return QFileInfo(kept).isDir() ? kept : QString();
    writing.setAutoRemove(false);
    // Folders still being written have no stamp yet and are left alone.
    for (const QString& name : QDir(cache).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile other(cache + u'/' + name + QStringLiteral("/.program"));
        if (other.open(QIODevice::ReadOnly) && other.readAll() != program)
            QDir(cache + u'/' + name).removeRecursively();
    }
    return kept;
}

// A copy of the kept file `name` of the folder at path, which must not
// exist; false when there is none to copy (nothing is left at path then).
inline bool copy_kept_file(const QString& kept, const QString& name, const QString& path)
{
    if (kept.isEmpty() || QFileInfo::exists(path))
        return false;
    if (QFile::copy(QDir(kept).filePath(name), path))
        return true;
    QFile::remove(path);
    return false;
}

} // namespace testsupport
