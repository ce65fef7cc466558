// rv_urp: brings the installation up to date and starts the main program with
// "succ".

#include "updater/update_files.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    return rv::updater::updater_main(QCoreApplication::applicationFilePath());
}
