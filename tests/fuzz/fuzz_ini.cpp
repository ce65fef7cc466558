// The ini reader: any file content reads without fault; integers out of
// range give the default.

#include "fuzz_common.h"

#include "platform/sys/ini_file.h"

#include <QDir>
#include <QFile>

#include <climits>
#include <cstdlib>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QString path =
        QDir::temp().filePath(QStringLiteral("rv_fuzz_ini_%1.ini").arg(::getpid()));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    rv::IniFile ini(path);
    for (const QString& section : ini.readSections()) {
        for (const QString& key : ini.readSection(section)) {
            (void)ini.readString(section, key);
            const int a = ini.readInteger(section, key, INT_MIN + 7);
            const int b = ini.readInteger(section, key, 7);
            // Either the value itself, twice, or the default each time.
            if (a != b && !(a == INT_MIN + 7 && b == 7))
                std::abort();
            (void)ini.readBool(section, key, false);
        }
        (void)ini.readSectionValues(section);
    }
    return 0;
}
