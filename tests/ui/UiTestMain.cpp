#include "Desktop.h"
#include "Main.h"

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// One application object for all window tests. Test discovery runs this program too, so the
// platform is chosen here and not only in the test's environment. The offscreen screen is a
// 1920 x 1080 one, as the window was designed for, and the window's designed face is known. Qt's
// own settings, the file dialogs' history among them, go to a test folder, never to the user's.
// Qt splits the platform's arguments at every colon, a drive's too, so the screens' file lies on
// the current folder's drive and is named relative to it.
int main(int argc, char* argv[]) {
    QStandardPaths::setTestModeEnabled(true);
    const QTemporaryDir Folder(QDir::current().filePath(QStringLiteral("screens-XXXXXX")));
    const QByteArray Platform = qgetenv("QT_QPA_PLATFORM");
    if (Platform.isEmpty() || Platform == "offscreen") {
        QFile Screens(Folder.filePath(QStringLiteral("screens.json")));
        if (Screens.open(QIODevice::WriteOnly)) {
            Screens.write(R"({"screens": [{"name": "Screen", "x": 0, "y": 0, "width": 1920,
                              "height": 1080, "logicalDpi": 96, "dpr": 1}]})");
            Screens.close();
        }
        qputenv("QT_QPA_PLATFORM",
                "offscreen:configfile=" +
                    QDir::current().relativeFilePath(Screens.fileName()).toUtf8());
    }
    QApplication Application(argc, argv);
    RegisterDesignedFace();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
