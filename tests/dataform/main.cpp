#include <QApplication>
#include <gtest/gtest.h>

// The data form's tests build real forms and edit panels,
// so they run inside a widget application, offscreen also when the test list
// is read at build time.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
