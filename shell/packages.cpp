/*
 * Shares one QLibrary among the program records whose package path leads to the same file.
 * load_package takes the library from a static map, or loads it and enters it there, and counts
 * the record as a holder. unload_package clears the record's pointer, and the last holder's call
 * unloads the library and deletes its object.
 */
#include "shell/packages.h"

#include "shell/records.h"

#include "core/globals.h"

#include "platform/sys/messages.h"

#include <QFileInfo>
#include <QHash>
#include <QLibrary>

#include <stdexcept>

namespace {

// Several programs may name the same package: the file is loaded once and
// unloaded when the last record holding it lets go.
struct Loaded {
    QLibrary* library = nullptr;
    int holders = 0;
};
QHash<QLibrary*, Loaded>& loaded_packages()
{
    static QHash<QLibrary*, Loaded> map;
    return map;
}

QLibrary* find_loaded(const QString& path)
{
    // Canonical paths make bpl/a.so and bpl/./a.so one file. A missing file would give an empty
    // path, but load_package has checked by then that the file exists.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    for (const Loaded& l : loaded_packages())
        if (QFileInfo(l.library->fileName()).canonicalFilePath() == canonical)
            return l.library;
    return nullptr;
}

} // namespace

QString package_path(const Tprogram_rec& program)
{
    return exe_path + QStringLiteral("bpl/") + program.bpl_filename;
}

void load_package(Tprogram_rec& program)
{
    // A record that already holds its package returns here, so it is counted once however often it
    // is loaded.
    if (program.package_loaded && program.package)
        return;
    const QString path = package_path(program);
    if (!QFileInfo(path).isFile())
        throw std::runtime_error((QStringLiteral("动态包文件路径无效：") + path).toStdString());
    QLibrary* library = find_loaded(path);
    if (!library) {
        library = new QLibrary(path);
        if (!library->load()) {
            delete library;
            throw std::runtime_error((QStringLiteral("加载动态包出错:") + path).toStdString());
        }
        // Entered with zero holders; the increment below makes it 1 for the first record and 2 for
        // the next.
        loaded_packages().insert(library, {library, 0});
    }
    ++loaded_packages()[library].holders;
    program.package = library;
    program.package_loaded = true;
}

void unload_package(Tprogram_rec& program)
{
    QLibrary* library = program.package;
    program.package = nullptr;
    program.package_loaded = false;
    auto it = loaded_packages().find(library);
    if (!library || it == loaded_packages().end())
        return;
    if (--it->holders > 0)
        return;
    // The entry goes before the unload, so find_loaded cannot hand out a library that is being
    // released, even when unloading fails.
    loaded_packages().erase(it);
    if (!library->unload())
        rv::msg::plain(QStringLiteral("卸载动态包出错：") + QStringLiteral("\r\n") + library->errorString());
    delete library;
}
