#include "Main.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

int main(int argc, char* argv[]) {
    QApplication Application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Wurmbahn"));
    // Qt's own buttons and dialogs speak German like the rest of the program.
    QTranslator QtTexts;
    if (QtTexts.load(QStringLiteral("qtbase_de"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QApplication::installTranslator(&QtTexts);
    }
    TForm1 Form1;
    Form1.show();
    return QApplication::exec();
}
