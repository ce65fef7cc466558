// A stand-in for RV_ERP in the restart test. Started with an argument it is
// the program being left: it asks for the restart while its application
// object lives and starts the program again once that object is gone, as
// RV_ERP's main() does. Started without arguments it is the new program: it
// writes its argument count and its file into the file named by
// RV_RESTART_MARKER and ends.

#include "shell/main_window.h"

#include <QCoreApplication>
#include <QSaveFile>

#include <memory>

int main(int argc, char* argv[])
{
    if (argc < 2) {
        QCoreApplication app(argc, argv);
        // Written aside and renamed: the test never reads half a mark.
        QSaveFile mark(qEnvironmentVariable("RV_RESTART_MARKER"));
        if (!mark.open(QIODevice::WriteOnly))
            return 2;
        mark.write((QString::number(argc - 1) + QLatin1Char(' ') + QCoreApplication::applicationFilePath()).toUtf8());
        return mark.commit() ? 0 : 2;
    }
    {
        auto app = std::make_unique<QCoreApplication>(argc, argv);
        schedule_restart();
    }
    return run_pending_restart() ? 0 : 1;
}
