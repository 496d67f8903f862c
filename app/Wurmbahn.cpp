#include "Desktop.h"
#include "Main.h"
#include "Sounds.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

// The program reads no command line: Qt gets only the program's name, so none of its own options
// (-reverse, -style and the rest) applies. Its environment variables still choose the platform,
// the scale and the style.
int main(int argc, char* argv[]) {
    int Arguments = std::min(argc, 1);
    char* OnlyTheName[] = {argv[0], nullptr};
    QApplication Application(Arguments, OnlyTheName);
    QApplication::setApplicationName(QStringLiteral("Wurmbahn"));
    // Wayland finds the window's menu entry and icon by this name; X11 takes the icon itself,
    // in the sizes the build rendered.
    QApplication::setDesktopFileName(QStringLiteral("de.wurmbahn.Wurmbahn"));
    QIcon Icon;
    for (const QFileInfo& Image : QDir(QStringLiteral(":/icons")).entryInfoList(QDir::Files)) {
        Icon.addFile(Image.filePath());
    }
    QApplication::setWindowIcon(Icon);
    // Qt's own buttons and dialogs speak German like the rest of the program, and the window
    // has the file dialog write dates and sizes after the default locale, whatever the user's.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QTranslator QtTexts;
    if (QtTexts.load(QStringLiteral("qtbase_de"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QApplication::installTranslator(&QtTexts);
    }
    RegisterDesignedFace();
    int Code = 0;
    {
        TForm1 Form1;
        Form1.show();
        Code = QApplication::exec();
    }
    // A sounds' thread that the sound server holds up would run into Qt's teardown.
    if (TSounds::AnyAtWork()) {
        std::fflush(nullptr);
        std::_Exit(Code);
    }
    return Code;
}
