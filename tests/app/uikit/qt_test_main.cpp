// GoogleTest main for widget tests: the widgets need an application object.
#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    // Test listing at build time runs without the test environment: no display there either.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
