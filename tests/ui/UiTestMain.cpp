#include <QApplication>
#include <gtest/gtest.h>

// One application object for all window tests. Test discovery runs this program too, so the
// platform is chosen here and not only in the test's environment.
int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication Application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
