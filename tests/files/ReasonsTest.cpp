// The German reasons: the same in every locale, and Windows' codes translated to them.

#include "Reasons.h"

#include "FieldFilesFixture.h"
#include "GermanText.h"

#include <cerrno>
#include <clocale>
#include <cstddef>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Asks for the same table of texts under several locales. strerror follows the locale that is set,
// so reasons taken from it would change from one pass to the next, while the expected texts stay
// fixed.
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
    // Counts the locales that were really set. Without the count a machine that has none of them
    // would pass with nothing checked.
    int LocalesTried = 0;
    // Both spellings of locale names are listed, the short ones of Unix systems and the long ones
    // of Windows, so that each system finds some it knows.
    for (const char* Locale : {"C", "POSIX", "C.UTF-8", "de_DE.UTF-8", "en_US.UTF-8",
                               "German_Germany.1252", "English_United States.1252"}) {
        // setlocale returns null for a locale that is not installed and leaves the current one
        // set, so going on here would only test the previous locale again under a wrong name.
        if (std::setlocale(LC_ALL, Locale) == nullptr) {
            continue;
        }
        // Adds the locale to the message of each failure in this pass; the number alone would not
        // tell which locale broke.
        SCOPED_TRACE(Locale);
        ++LocalesTried;
        for (const auto& [Error, Text] : German) {
            EXPECT_EQ(ReasonText(Error), Text) << Error;
        }
        // The range also takes in numbers that a system leaves unassigned, on Linux for instance
        // those from 134 on. They have to read as German too, not as the C library's "Unknown
        // error".
        for (int Error = 1; Error < 200; ++Error) {
            EXPECT_TRUE(IsGerman(ReasonText(Error))) << Error;
        }
        // A number without a text of its own still shows up in the message, so that a user can
        // report it.
        EXPECT_EQ(ReasonText(4000), "Systemfehler 4000") << "an error no file call reports";
    }
    // The locale belongs to the whole process. Back in "C", strerror below gives its English texts
    // whichever locale came last, and tests that run later do not inherit that one.
    std::setlocale(LC_ALL, "C");
    // "C" exists everywhere and "POSIX" is the same locale on Linux, so a third one is needed
    // there before a locale with other rules has been tried.
    EXPECT_GE(LocalesTried, 3);
    // What the check above rejects: the C library's own, English texts, and Windows'.
    for (int Error = 1; Error < 134; ++Error) {
        // A check that said yes to everything would let the loop over 1 to 199 pass. Here the same
        // check has to say no to the texts of 1 to 133, the range of Linux's error numbers.
        EXPECT_FALSE(IsGerman(std::strerror(Error))) << Error << ": " << std::strerror(Error);
    }
    // The French text has accented letters, so letters outside ASCII alone must not count as
    // German.
    for (const char* English :
         {"Disk quota exceeded", "Access is denied.", "The network name cannot be found.",
          "There is not enough space on the disk.", "Le fichier est déjà ouvert", ""}) {
        EXPECT_FALSE(IsGerman(English)) << English;
    }
}

// Windows' codes by number, as Windows' headers define them, so that the table is tried on every
// system: an error number where one fits, else a German text of its own, and never English.
TEST(FieldFileReasons, WindowsCodesReadAsTheErrorNumbersTheyMean) {
    // Name goes only into the failure message; Code is what gets translated and Text what has to
    // come out.
    struct Case {
        unsigned long Code;
        const char* Name;
        std::string Text;
    };
    // The rows live in a temporary vector, which the range-based for keeps until the loop ends.
    // Codes that share a reason are listed one by one, since each is an entry that can go wrong
    // separately.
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
             {87, "ERROR_INVALID_PARAMETER", "Ungültiger Wert"},
             {6, "ERROR_INVALID_HANDLE", "Ungültiger Dateideskriptor"},
             {995, "ERROR_OPERATION_ABORTED", "Der Vorgang wurde abgebrochen"},
             {1314, "ERROR_PRIVILEGE_NOT_HELD", "Der Vorgang ist nicht erlaubt"},
             {1113, "ERROR_NO_UNICODE_TRANSLATION", BadName},
             // A share that cannot be reached, or that is gone.
             {51, "ERROR_REM_NOT_LIST", "Der entfernte Rechner ist nicht verfügbar"},
             {53, "ERROR_BAD_NETPATH", "Der Netzwerkpfad wurde nicht gefunden"},
             {54, "ERROR_NETWORK_BUSY", "Das Netzwerk ist ausgelastet"},
             {55, "ERROR_DEV_NOT_EXIST", "Der angegebene Netzwerkname ist nicht mehr verfügbar"},
             {58, "ERROR_BAD_NET_RESP", "Der Server kann den Vorgang nicht ausführen"},
             {59, "ERROR_UNEXP_NET_ERR", "Unerwarteter Netzwerkfehler"},
             {64, "ERROR_NETNAME_DELETED", "Der angegebene Netzwerkname ist nicht mehr verfügbar"},
             {65, "ERROR_NETWORK_ACCESS_DENIED", "Der Netzwerkzugriff wurde verweigert"},
             {67, "ERROR_BAD_NET_NAME", "Der Netzwerkname wurde nicht gefunden"},
             {1203, "ERROR_NO_NET_OR_BAD_PATH",
              "Der Netzwerkpfad existiert nicht, oder das Netzwerk ist nicht verfügbar"},
             {1222, "ERROR_NO_NETWORK", "Das Netzwerk ist nicht vorhanden oder nicht gestartet"},
             {1231, "ERROR_NETWORK_UNREACHABLE", "Das Netzwerk ist nicht erreichbar"},
             {1232, "ERROR_HOST_UNREACHABLE", "Der Rechner ist nicht erreichbar"},
             {1236, "ERROR_CONNECTION_ABORTED", "Die Verbindung wurde abgebrochen"},
             {1240, "ERROR_LOGIN_WKSTA_RESTRICTION",
              "Das Konto darf sich von diesem Rechner aus nicht anmelden"},
             {1311, "ERROR_NO_LOGON_SERVERS", "Zurzeit sind keine Anmeldeserver verfügbar"},
             // A pulled USB stick, a damaged disk, a device that fails.
             {21, "ERROR_NOT_READY", "Das Gerät ist nicht bereit"},
             {23, "ERROR_CRC", "Eingabe-/Ausgabefehler"},
             {27, "ERROR_SECTOR_NOT_FOUND", "Eingabe-/Ausgabefehler"},
             {28, "ERROR_OUT_OF_PAPER", "Der Drucker hat kein Papier mehr"},
             {29, "ERROR_WRITE_FAULT", "Eingabe-/Ausgabefehler"},
             {30, "ERROR_READ_FAULT", "Eingabe-/Ausgabefehler"},
             {31, "ERROR_GEN_FAILURE", "Eingabe-/Ausgabefehler"},
             {34, "ERROR_WRONG_DISK", "Im Laufwerk liegt der falsche Datenträger"},
             {1117, "ERROR_IO_DEVICE", "Eingabe-/Ausgabefehler"},
             {1784, "ERROR_INVALID_USER_BUFFER", "Ungültige Adresse"},
             {1392, "ERROR_FILE_CORRUPT",
              "Die Datei oder das Verzeichnis ist beschädigt und nicht lesbar"},
             {1393, "ERROR_DISK_CORRUPT",
              "Die Datenträgerstruktur ist beschädigt und nicht lesbar"},
             {1005, "ERROR_UNRECOGNIZED_VOLUME",
              "Der Datenträger enthält kein erkanntes Dateisystem"},
             {1006, "ERROR_FILE_INVALID",
              "Der Datenträger der geöffneten Datei wurde geändert; sie ist nicht mehr gültig"},
             // Another program holds the file, or a part of it.
             {33, "ERROR_LOCK_VIOLATION",
              "Der Prozess kann nicht auf die Datei zugreifen, da ein anderer Prozess einen Teil "
              "der Datei gesperrt hat"},
             {36, "ERROR_SHARING_BUFFER_EXCEEDED",
              "Zu viele Dateien sind zur gemeinsamen Nutzung geöffnet"},
             {1224, "ERROR_USER_MAPPED_FILE",
              "Die Datei ist von einem anderen Programm in den Speicher abgebildet"},
             {1920, "ERROR_CANT_ACCESS_FILE", "Auf die Datei kann nicht zugegriffen werden"},
             {1921, "ERROR_CANT_RESOLVE_FILENAME", TooManyLinks},
             {4390, "ERROR_NOT_A_REPARSE_POINT",
              "Die Datei oder das Verzeichnis ist kein Analysepunkt"},
             // Replacing the old file with ReplaceFileW.
             {1175, "ERROR_UNABLE_TO_REMOVE_REPLACED",
              "Die alte Datei kann nicht ersetzt werden; sie ist unverändert"},
             {1177, "ERROR_UNABLE_TO_MOVE_REPLACEMENT_2",
              "Die neue Datei kann nicht an die Stelle der alten treten"},
             // The system runs short of what the call needs.
             {1450, "ERROR_NO_SYSTEM_RESOURCES", "Nicht genügend Systemressourcen für den Vorgang"},
             {1453, "ERROR_WORKING_SET_QUOTA", "Das Kontingent reicht für den Vorgang nicht aus"},
             {1816, "ERROR_NOT_ENOUGH_QUOTA", "Das Kontingent reicht für den Vorgang nicht aus"},
             {WindowsReservedName, "a device's name",
              "Der Name ist unter Windows einem Gerät vorbehalten"},
             {4242, "a code without a text", "Windows-Fehler 4242"},
         }) {
        // Takes both steps as one: the code becomes a number, and the number becomes a text. 112
        // turns into ENOSPC and reads as NoSpace; 53 has no fitting error number, so its text has
        // to be found by the Windows code itself.
        EXPECT_EQ(ReasonText(FromWindowsError(Code)), Text) << Name;
        // Checks the expected text of the row, not the result, so an English text copied into this
        // table by mistake fails even if the code returns the same one.
        EXPECT_TRUE(IsGerman(Text)) << Name;
    }
    // The texts above show only what a number reads as. A caller that compares with EEXIST depends
    // on the number itself, so that is compared here.
    EXPECT_EQ(FromWindowsError(183), EEXIST) << "the temporary's retry looks for EEXIST";
    // A code without an error number comes back negated. The sign keeps it apart from errno
    // values, which are positive, and the digits survive for the message "Windows-Fehler 4242".
    EXPECT_EQ(FromWindowsError(4242), -4242);
}

// Every code that the table translates to an error number, by the number it means: a wrong
// number reads as another reason, or as none where a caller looks for one (EEXIST).
TEST(FieldFileReasons, WindowsCodesMeanTheseErrorNumbersAndNoOthers) {
    struct Case {
        int Error;
        std::vector<unsigned long> Codes;
    };
    // Each code may stand here once and must be below 16000. The totals compared at the end count
    // a code listed twice as two, while the search over all codes finds it once, and it does not
    // reach higher ones.
    const std::vector<Case> Meant{
        {ENOENT, {2, 3, 15, 18}},
        {EMFILE, {4}},
        {EACCES, {5, 740}},
        {EBADF, {6}},
        {ENOMEM, {8, 14}},
        {EINVAL, {12, 13, 24, 87, 122, 131, 1132}},
        {EBUSY, {16, 142, 148, 170, 231, 2404}},
        {EXDEV, {17}},
        {EROFS, {19}},
        {ENODEV, {20}},
        {EIO, {22,   23,   25,   27,   29,   30,   31,   110,  483,  1101,
               1102, 1103, 1104, 1105, 1106, 1111, 1117, 1127, 1129, 1165}},
        {ENOSPC, {39, 112, 277, 1100}},
        {ENOTSUP, {1, 50, 282}},
        {EEXIST, {80, 183}},
        {ENAMETOOLONG, {111, 206}},
        {ETIMEDOUT, {121, 1460}},
        {ESPIPE, {132}},
        {ENOTEMPTY, {145}},
        {ENOLCK, {167}},
        {EFBIG, {223}},
        {EPIPE, {230, 232, 233}},
        {ENOTDIR, {267}},
        {EISDIR, {336}},
        {ECANCELED, {995}},
        {EFAULT, {998, 1784}},
        {EILSEQ, {1113}},
        {ECONNREFUSED, {1225}},
        {ENETUNREACH, {1231}},
        {EHOSTUNREACH, {1232}},
        {ECONNABORTED, {1236}},
        {EPERM, {1314}},
        {ELOOP, {1921}},
        {ENOTCONN, {2250}},
    };
    // Together the two loops check both directions: the first that each listed code gives its
    // number, the second that no other code gives one.
    std::size_t Listed = 0;
    for (const auto& [Error, Codes] : Meant) {
        for (const unsigned long Code : Codes) {
            EXPECT_EQ(FromWindowsError(Code), Error) << Code;
        }
        // Adds the codes of a row, not the row: ENOENT with 2, 3, 15 and 18 counts four.
        Listed += Codes.size();
    }
    std::size_t Translated = 0;
    // System error codes of Windows end at 15999, so this tries the whole range.
    for (unsigned long Code = 1; Code < 16000; ++Code) {
        // Only results above 0 are error numbers. A code with just a text of its own, or with
        // none, such as 4242 with -4242, adds nothing.
        Translated += FromWindowsError(Code) > 0 ? 1 : 0;
    }
    // Equal totals are enough, since the listed codes were found translated above: one more in the
    // search must be a code that is missing from the list. A new translation therefore needs its
    // entry in Meant.
    EXPECT_EQ(Translated, Listed) << "a code translated that is not listed here";
}

// Every code the table knows reads as German, whether through its error number or by a text of
// its own, so none of them reads as "Systemfehler" or in English.
TEST(FieldFileReasons, EveryKnownWindowsCodeReadsAsGerman) {
    // Put in by name, so that it is tried whether or not its value lies in the range that follows.
    std::vector<unsigned long> Codes{WindowsReservedName};
    for (unsigned long Code = 1; Code < 16000; ++Code) {
        Codes.push_back(Code);
    }
    int Known = 0;
    for (const unsigned long Code : Codes) {
        const std::string Text = ReasonText(FromWindowsError(Code));
        // This is how a code without a text reads, 4242 for example. Such codes are unknown to the
        // table and are passed over; the number is compared as well, so a message that names
        // another code is not skipped.
        if (Text == "Windows-Fehler " + std::to_string(Code)) {
            continue;
        }
        // Reached only by codes with a reason of their own or an error number's, so Known is the
        // size of what was really checked.
        ++Known;
        EXPECT_TRUE(IsGerman(Text)) << Code;
        // "Systemfehler" is what an error number without a text reads as. Seeing it here would
        // mean that a code was translated to a number for which ReasonText has no German.
        EXPECT_FALSE(Text.starts_with("Systemfehler")) << Code << ": " << Text;
    }
    // If the table were empty, each code would be passed over above and the loop would succeed
    // without one check. The lower bound makes that fail, and leaves room for codes to be added.
    EXPECT_GE(Known, 150) << "the codes that the file calls return";
}

} // namespace
