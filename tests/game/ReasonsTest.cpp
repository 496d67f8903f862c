// The German reasons: the same in every locale, and Windows' codes translated to them.

#include "Reasons.h"

#include "FieldFilesFixture.h"

#include <cerrno>
#include <clocale>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Table-driven checks of the German error texts. The first test switches the process through
// several locales and expects ReasonText to give the same text for each errno value under every
// one the system accepts. The second sends Windows codes through FromWindowsError and its result
// through ReasonText, so both steps are tested as a chain.
TEST(FieldFileReasons, GermanForTheErrorsAFieldFileMeetsInAnyLocale) {
    struct Case {
        int Error;
        std::string Text;
    };
    const std::vector<Case> German{
        {ENOENT, NoSuchFile},
        {EACCES, NoPermission},
        {EISDIR, IsAFolder},
        {ENOTDIR, NotAFolder},
        {ENOSPC, NoSpace},
        {ENAMETOOLONG, NameTooLong},
        {ELOOP, TooManyLinks},
        {EMLINK, "Zu viele Links"},
        {EIO, "Eingabe-/Ausgabefehler"},
        {EROFS, "Das Dateisystem ist nur lesbar"},
        {ENXIO, "Kein solches Gerät oder Adresse"},
    };
    int LocalesTried = 0;
    for (const char* Locale : {"C", "POSIX", "C.UTF-8", "de_DE.UTF-8", "en_US.UTF-8",
                               "German_Germany.1252", "English_United States.1252"}) {
        // A null result leaves the previous locale in force, so going on would test that one again
        // and count it twice.
        if (std::setlocale(LC_ALL, Locale) == nullptr) {
            continue;
        }
        SCOPED_TRACE(Locale);
        ++LocalesTried;
        for (const auto& [Error, Text] : German) {
            EXPECT_EQ(ReasonText(Error), Text) << Error;
        }
        EXPECT_EQ(ReasonText(4000), "Systemfehler 4000") << "an error no file call reports";
    }
    // The locale belongs to the whole process; without this the last one accepted would carry over
    // into later tests.
    std::setlocale(LC_ALL, "C");
    // Guards against a loop that skipped nearly everything: C itself guarantees just "C" among
    // these names, so at least two others must have been accepted.
    EXPECT_GE(LocalesTried, 3);
}

// Windows' codes by number, as Windows' headers define them, so that the table is tried on every
// system: an error number where one fits, else a German text of its own, and never English.
TEST(FieldFileReasons, WindowsCodesReadAsTheErrorNumbersTheyMean) {
    struct Case {
        unsigned long Code;
        // Serves only to label a failure.
        const char* Name;
        std::string Text;
    };
    for (const auto& [Code, Name, Text] : std::vector<Case>{
             {2, "ERROR_FILE_NOT_FOUND", NoSuchFile},
             {3, "ERROR_PATH_NOT_FOUND", NoSuchFile},
             {5, "ERROR_ACCESS_DENIED", "Keine Berechtigung"},
             {8, "ERROR_NOT_ENOUGH_MEMORY", "Nicht genügend Hauptspeicher verfügbar"},
             {19, "ERROR_WRITE_PROTECT", "Das Dateisystem ist nur lesbar"},
             {39, "ERROR_HANDLE_DISK_FULL", NoSpace},
             {112, "ERROR_DISK_FULL", NoSpace},
             {80, "ERROR_FILE_EXISTS", "Die Datei existiert bereits"},
             {183, "ERROR_ALREADY_EXISTS", "Die Datei existiert bereits"},
             {206, "ERROR_FILENAME_EXCED_RANGE", "Der Dateiname ist zu lang"},
             {32, "ERROR_SHARING_VIOLATION",
              "Der Prozess kann nicht auf die Datei zugreifen, da sie von einem anderen Prozess "
              "verwendet wird"},
             {123, "ERROR_INVALID_NAME",
              "Die Syntax für den Dateinamen, Verzeichnisnamen oder die Datenträgerbezeichnung "
              "ist falsch"},
             {53, "ERROR_BAD_NETPATH", "Der Netzwerkpfad wurde nicht gefunden"},
             {WindowsReservedName, "a device's name",
              "Der Name ist unter Windows einem Gerät vorbehalten"},
             {4242, "a code without a text", "Windows-Fehler 4242"},
         }) {
        EXPECT_EQ(ReasonText(FromWindowsError(Code)), Text) << Name;
    }
    // The text check above would also pass for a different number with the same wording, so the
    // number itself is pinned here.
    EXPECT_EQ(FromWindowsError(183), EEXIST) << "the temporary's retry looks for EEXIST";
    // The sign keeps unmatched Windows codes apart from errno values, which are positive: 4000
    // reads "Systemfehler 4000", but -4242 reads "Windows-Fehler 4242".
    EXPECT_EQ(FromWindowsError(4242), -4242);
}

} // namespace
