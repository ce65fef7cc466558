// rv_mapwrite <description file> <map file>: writes a navigation map file from
// its text description (see map_writer.h).
// rv_mapwrite --demo <folder>: writes the demo installation's maps there.

#include "tools/mapwrite/map_writer.h"

#include "platform/sys/termination.h"

#include <QFile>
#include <QFileInfo>
#include <QCoreApplication>
#include <QSaveFile>
#include <cstdio>

namespace {
// fprintf takes bytes, so the text is converted to the console's local encoding first.
void print(FILE* to, const QString& text)
{
    std::fprintf(to, "%s\n", text.toLocal8Bit().constData());
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    rv::install_termination_handler({}, 0);
    const QStringList args = app.arguments().mid(1);
    // Exit code 2 means a wrong number of arguments, 1 a map that could not be read, built or
    // written, and 0 success.
    if (args.size() != 2) {
        print(stderr, QStringLiteral("用法: rv_mapwrite <描述文件> <导航图文件> | rv_mapwrite --demo <文件夹>"));
        return 2;
    }
    try {
        if (args[0] == QStringLiteral("--demo")) {
            // The names come back after the last map is saved, so a failure partway prints none of
            // them, even if earlier files were written.
            for (const QString& f : write_demo_maps(args[1]))
                print(stdout, QStringLiteral("已写入: ") + f);
            return 0;
        }
        QFile in(args[0]);
        if (!in.open(QIODevice::ReadOnly))
            throw MapWriteError(QStringLiteral("无法读取文件: ") + args[0]);
        // Relative picture paths count from the description's folder, not the current one. The map
        // is built before the output is opened, so a faulty description leaves an existing map
        // untouched.
        const QByteArray bytes = map_from_description(QString::fromUtf8(in.readAll()), QFileInfo(args[0]).absolutePath());
        QSaveFile out(args[1]);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
            throw MapWriteError(QStringLiteral("无法写入文件: ") + args[1]);
    } catch (const MapWriteError& e) {
        print(stderr, e.message());
        return 1;
    }
    return 0;
}
