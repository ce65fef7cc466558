// rv_mkdemo [--schema <folder>] [--site] <folder>: makes a demo installation in
// <folder>, copying RV_ERP, rv_urp and rv_sheet_read from the folder this program runs from.
// The schema's scripts are those in schema/ beside this program (the build
// puts them there; a copy of the programs takes the folder along) unless
// --schema names another folder.
// With --site the administrators' password is the first line of the standard
// input (never the command line, which every user of the machine may read),
// and the other users are locked.

#include "tools/mkdemo/demo_builder.h"
#include "platform/sys/termination.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QTextStream>
#include <cstdio>

namespace {

void print(FILE* to, const QString& text)
{
    std::fprintf(to, "%s\n", text.toLocal8Bit().constData());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The database client would otherwise swallow SIGTERM and SIGINT: a
    // command-line tool ends at once, as it did before that library loaded.
    rv::install_termination_handler({}, 0);
    QStringList args = app.arguments();
    args.removeFirst();

    DemoOptions options;
    options.program_dir = QCoreApplication::applicationDirPath();
    // Never the source folder the program was built in: that may be gone,
    // or hold the scripts of another version than the programs copied.
    options.schema_dir = QDir(options.program_dir).filePath(QStringLiteral("schema"));
    const bool schema_named = args.size() == 3 && args[0] == QStringLiteral("--schema");
    if (schema_named) {
        options.schema_dir = args[1];
        args = args.mid(2);
    }
    const bool site = args.size() == 2 && args[0] == QStringLiteral("--site");
    if (site)
        args.removeFirst();
    if (args.size() != 1 || args[0].startsWith(u'-')) {
        print(stderr, QStringLiteral("用法: rv_mkdemo [--schema <脚本文件夹>] [--site] <安装文件夹>"));
        return 2;
    }
    options.folder = args[0];
    if (!schema_named && !QFileInfo(options.schema_dir).isDir()) {
        print(stderr, QStringLiteral("找不到脚本文件夹: ") + options.schema_dir
                          + QStringLiteral(" (schema/ 须与 rv_mkdemo 在同一文件夹, 或以 --schema 指定)"));
        return 1;
    }
    if (site) {
        QTextStream in(stdin);
        const QString password = in.readLine();
        if (password.isEmpty() || password.size() > max_password_length) {
            print(stderr, QStringLiteral("管理员密码须在标准输入的第一行, 1 到 %1 个字符").arg(max_password_length));
            return 2;
        }
        options.site_administrator_password = password;
    }

    try {
        build_demo_installation(options);
    } catch (const DemoError& e) {
        print(stderr, e.message());
        return 1;
    }
    print(stdout, QStringLiteral("演示安装已建立: ") + options.folder);
    for (const DemoUser& u : demo_users())
        print(stdout, QStringLiteral("  用户 ") + u.user_no
                          + (u.administrator ? QStringLiteral(" (管理员)") : site ? QStringLiteral(" (已锁定)") : QString()));
    return 0;
}
