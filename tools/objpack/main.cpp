// rv_objpack: writes script object files for the dll/ folder of an
// installation. Each source file (UTF-8 text) becomes <folder>/<name>.dll,
// the name being the file's name without its extension, in lower case;
// the bytes are scrambled with the object-file key.
//
//   rv_objpack [--ini <sys.ini>] [--key <enciphered key>] [-o <folder>] <source file>...
//
// The key is the installation's setting (sys.ini, [SYS] obj_file_key, kept
// enciphered), else the one given with --key, else the default.

#include "script/object_store.h"

#include "core/cipher.h"
#include "core/config.h"
#include "platform/sys/ini_file.h"
#include "platform/sys/termination.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

namespace {

void err(const QString& s)
{
    QByteArray b = s.toUtf8();
    std::fwrite(b.constData(), 1, size_t(b.size()), stderr);
}

void out(const QString& s)
{
    QByteArray b = s.toUtf8();
    std::fwrite(b.constData(), 1, size_t(b.size()), stdout);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // The database client would otherwise swallow SIGTERM and SIGINT: a
    // command-line tool ends at once, as it did before that library loaded.
    rv::install_termination_handler({}, 0);
    QStringList args = app.arguments().mid(1);
    QString ini, key_text, folder = QStringLiteral(".");
    QStringList files;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == "--ini" && i + 1 < args.size()) {
            ini = args[++i];
        } else if (a == "--key" && i + 1 < args.size()) {
            key_text = args[++i];
        } else if (a == "-o" && i + 1 < args.size()) {
            folder = args[++i];
        } else if (a == "-h" || a == "--help") {
            out(QStringLiteral("用法: rv_objpack [--ini <sys.ini>] [--key <加密的密钥>] [-o <目录>] <源文件>...\n"));
            return 0;
        } else {
            files << a;
        }
    }
    if (files.isEmpty()) {
        err(QStringLiteral("没有要打包的源文件\n"));
        return 2;
    }
    if (!ini.isEmpty()) {
        if (!QFileInfo(ini).isFile()) {
            err(QStringLiteral("文件不存在:") + ini + "\n");
            return 2;
        }
        rv::IniFile f(ini);
        const QString sys = QString::fromLatin1(sys_section);
        set_cipher_default_key(cipher_key_setting(f.readString(sys, QString::fromLatin1(cipher_key_name))));
        if (key_text.isEmpty())
            key_text = f.readString(sys, QString::fromLatin1(rvs::obj_file_key_name));
    }
    const QString key = rvs::object_file_key_from(key_text);
    if (key.isEmpty()) {
        err(QStringLiteral("对象文件密钥无效\n"));
        return 2;
    }
    if (!QDir().mkpath(folder)) {
        err(QStringLiteral("无法创建目录:") + folder + "\n");
        return 2;
    }
    int failed = 0;
    for (const QString& path : files) {
        QFileInfo fi(path);
        const QString name = fi.completeBaseName().toLower();
        if (name.isEmpty() || !rvs::object_name_is_safe(name)) {
            err(QStringLiteral("对象名称无效:") + path + "\n");
            ++failed;
            continue;
        }
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly)) {
            err(QStringLiteral("无法打开文件:") + path + "\n");
            ++failed;
            continue;
        }
        const QString source = QString::fromUtf8(in.readAll());
        const QString target = QDir(folder).filePath(name + QStringLiteral(".dll"));
        QFile o(target);
        if (!o.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            o.write(rvs::pack_object_source(source, key)) < 0 || !o.flush()) {
            err(QStringLiteral("无法写入文件:") + target + "\n");
            ++failed;
            continue;
        }
        out(target + "\n");
    }
    return failed ? 1 : 0;
}
