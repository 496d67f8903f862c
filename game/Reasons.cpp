/*
 * Turns an error number into a German sentence. One int carries two kinds of error, told apart by
 * sign: errno values are positive, and Windows codes that no errno value fits travel negated.
 * FromWindowsError makes such a number and ReasonText reads it back, both through the same
 * WindowsCodes table, so the two functions must agree on the sign. errno values are looked up
 * first in the table here, then in the one that LibraryReasons supplies. A number that no table
 * knows still gives a text, with the number in it.
 */
#include "Reasons.h"

#include <algorithm>
#include <array>
#include <cerrno>

namespace {

// Aliases that are one number on one system and two on another share their text.
constexpr const char* Unavailable = "Die Ressource ist zur Zeit nicht verfügbar";
// Serves Windows too: code 50 becomes ENOTSUP in WindowsCodes and so ends in this text. Where
// EOPNOTSUPP and ENOTSUP are one number, as on Linux, the search stops at the first of the two
// rows, and the shared text makes it irrelevant which one that is.
constexpr const char* Unsupported = "Der Vorgang wird nicht unterstützt";

// The errors that every C library knows; the first eleven as the system says them in German.
// EDEADLOCK is EDEADLK wherever both exist.
constexpr auto German = std::to_array<TReason>({
    {ENOENT, "Datei oder Verzeichnis nicht gefunden"},
    {EACCES, "Keine Berechtigung"},
    {EISDIR, "Ist ein Verzeichnis"},
    {ENOTDIR, "Ist kein Verzeichnis"},
    {EROFS, "Das Dateisystem ist nur lesbar"},
    {ENOSPC, "Auf dem Gerät ist kein Speicherplatz mehr verfügbar"},
    {ENAMETOOLONG, "Der Dateiname ist zu lang"},
    {EIO, "Eingabe-/Ausgabefehler"},
    {EMLINK, "Zu viele Links"},
    {ELOOP, "Zu viele Ebenen symbolischer Links"},
    // A FIFO that nobody reads.
    {ENXIO, "Kein solches Gerät oder Adresse"},
    // Renaming over another user's file in a folder with the sticky bit, among others.
    {EPERM, "Der Vorgang ist nicht erlaubt"},
    {EINTR, "Der Aufruf wurde unterbrochen"},
    {EBADF, "Ungültiger Dateideskriptor"},
    {EAGAIN, Unavailable},
    {EWOULDBLOCK, Unavailable},
    {ENOMEM, "Nicht genügend Hauptspeicher verfügbar"},
    {EFAULT, "Ungültige Adresse"},
    {EBUSY, "Das Gerät oder die Ressource ist belegt"},
    {EEXIST, "Die Datei existiert bereits"},
    {EXDEV, "Ungültiger Verweis über Gerätegrenzen hinweg"},
    {ENODEV, "Kein passendes Gerät gefunden"},
    {EINVAL, "Ungültiger Wert"},
    {ENFILE, "Im Betriebssystem sind zu viele Dateien geöffnet"},
    {EMFILE, "Zu viele offene Dateien"},
    {ETXTBSY, "Die Programmdatei ist in Benutzung"},
    {EFBIG, "Die Datei ist zu groß"},
    {EPIPE, "Der Empfänger hat die Verbindung geschlossen"},
    {EDESTADDRREQ, "Zieladresse erforderlich"},
    {ENOLCK, "Keine Sperren verfügbar"},
    {ENOSYS, "Die Funktion ist nicht implementiert"},
    {ENOTEMPTY, "Das Verzeichnis ist nicht leer"},
    {EOVERFLOW, "Der Wert ist zu groß für den Datentyp"},
    {EOPNOTSUPP, Unsupported},
    {ENOTSUP, Unsupported},
    {EILSEQ, "Der Name enthält ungültige Zeichen"},
    {ECANCELED, "Der Vorgang wurde abgebrochen"},
    {ESRCH, "Kein passender Prozess gefunden"},
    {E2BIG, "Die Liste der Argumente ist zu lang"},
    {ENOEXEC, "Die Programmdatei hat ein unbekanntes Dateiformat"},
    {ECHILD, "Keine Kindprozesse"},
    {ENOTTY, "Ungeeignete Steuerfunktion für das Gerät"},
    {ESPIPE, "Ungültige Positionierung"},
    {EDOM, "Der Zahlenwert liegt außerhalb des Definitionsbereichs"},
    {ERANGE, "Das numerische Ergebnis ist außerhalb des gültigen Bereichs"},
    {EDEADLK, "Eine Verklemmung wurde vermieden"},
    {ENOMSG, "Keine Nachricht der gewünschten Art"},
    {EIDRM, "Die Kennung wurde entfernt"},
    {ENOSTR, "Das Gerät ist kein Datenstrom"},
    {ENODATA, "Keine Daten verfügbar"},
    {ETIME, "Der Zeitgeber ist abgelaufen"},
    {ENOSR, "Keine Datenstrom-Ressourcen mehr"},
    {ENOLINK, "Die Verbindung wurde getrennt"},
    {EPROTO, "Protokollfehler"},
    {EBADMSG, "Ungültige Nachricht"},
    {EOWNERDEAD, "Der Eigentümer der Sperre ist nicht mehr vorhanden"},
    {ENOTRECOVERABLE, "Der Zustand ist nicht wiederherstellbar"},
    // Network and FUSE file systems.
    {ENOTCONN, "Die Verbindung zum Dateisystem ist getrennt"},
    {ETIMEDOUT, "Die Zeit für den Vorgang ist abgelaufen"},
    {ECONNABORTED, "Die Verbindung wurde abgebrochen"},
    {ENETUNREACH, "Das Netzwerk ist nicht erreichbar"},
    {ENETDOWN, "Das Netzwerk ist ausgefallen"},
    {ENETRESET, "Das Netzwerk hat die Verbindung beim Zurücksetzen abgebrochen"},
    {ECONNRESET, "Die Verbindung wurde von der Gegenstelle zurückgesetzt"},
    {ECONNREFUSED, "Die Verbindung wurde abgelehnt"},
    {EHOSTUNREACH, "Der Rechner ist nicht erreichbar"},
    {ENOBUFS, "Kein Pufferspeicher verfügbar"},
    {EISCONN, "Der Endpunkt ist bereits verbunden"},
    {EALREADY, "Der Vorgang ist bereits im Gange"},
    {EINPROGRESS, "Der Vorgang ist jetzt im Gange"},
    {ENOTSOCK, "Der Vorgang ist nur an einem Netzwerkendpunkt möglich"},
    {EMSGSIZE, "Die Nachricht ist zu lang"},
    {EPROTOTYPE, "Falscher Protokolltyp für den Endpunkt"},
    {ENOPROTOOPT, "Das Protokoll ist nicht verfügbar"},
    {EPROTONOSUPPORT, "Das Protokoll wird nicht unterstützt"},
    {EAFNOSUPPORT, "Die Adressfamilie wird vom Protokoll nicht unterstützt"},
    {EADDRINUSE, "Die Adresse wird bereits verwendet"},
    {EADDRNOTAVAIL, "Die angeforderte Adresse kann nicht zugewiesen werden"},
});

// A Windows code, and the error number it means or, where none fits, a German text of its own.
struct TWindowsCode {
    // The search key. Several codes may share one Error (2, 3 and 15 all become ENOENT), but a
    // second row with the same Code would never be reached.
    unsigned long Code;
    // 0 marks a code without an errno counterpart; FromWindowsError then passes the code on
    // negated instead of this value.
    int Error;
    // Null in the rows that have an Error, since their text comes from the errno tables. Each row
    // fills exactly one of the two: with both set, FromWindowsError would return Error and this
    // text would not be shown.
    const char* Text;
};

// By number, so that the table is the same wherever it is built and tested.
constexpr auto WindowsCodes = std::to_array<TWindowsCode>({
    {2, ENOENT, nullptr},                  // ERROR_FILE_NOT_FOUND
    {3, ENOENT, nullptr},                  // ERROR_PATH_NOT_FOUND
    {4, EMFILE, nullptr},                  // ERROR_TOO_MANY_OPEN_FILES
    {5, EACCES, nullptr},                  // ERROR_ACCESS_DENIED
    {6, EBADF, nullptr},                   // ERROR_INVALID_HANDLE
    {8, ENOMEM, nullptr},                  // ERROR_NOT_ENOUGH_MEMORY
    {14, ENOMEM, nullptr},                 // ERROR_OUTOFMEMORY
    {15, ENOENT, nullptr},                 // ERROR_INVALID_DRIVE
    {17, EXDEV, nullptr},                  // ERROR_NOT_SAME_DEVICE
    {19, EROFS, nullptr},                  // ERROR_WRITE_PROTECT
    {21, 0, "Das Gerät ist nicht bereit"}, // ERROR_NOT_READY
    {23, EIO, nullptr},                    // ERROR_CRC
    {29, EIO, nullptr},                    // ERROR_WRITE_FAULT
    {30, EIO, nullptr},                    // ERROR_READ_FAULT
    {31, EIO, nullptr},                    // ERROR_GEN_FAILURE
    // ERROR_SHARING_VIOLATION, ERROR_LOCK_VIOLATION: another program holds the file.
    {32, 0,
     "Der Prozess kann nicht auf die Datei zugreifen, da sie von einem anderen Prozess verwendet "
     "wird"},
    {33, 0,
     "Der Prozess kann nicht auf die Datei zugreifen, da ein anderer Prozess einen Teil der Datei "
     "gesperrt hat"},
    {39, ENOSPC, nullptr},                                                // ERROR_HANDLE_DISK_FULL
    {50, ENOTSUP, nullptr},                                               // ERROR_NOT_SUPPORTED
    {51, 0, "Der Remotecomputer ist nicht verfügbar"},                    // ERROR_REM_NOT_LIST
    {53, 0, "Der Netzwerkpfad wurde nicht gefunden"},                     // ERROR_BAD_NETPATH
    {59, 0, "Unerwarteter Netzwerkfehler"},                               // ERROR_UNEXP_NET_ERR
    {64, 0, "Der angegebene Netzwerkname ist nicht mehr verfügbar"},      // ERROR_NETNAME_DELETED
    {67, 0, "Der Netzwerkname wurde nicht gefunden"},                     // ERROR_BAD_NET_NAME
    {80, EEXIST, nullptr},                                                // ERROR_FILE_EXISTS
    {82, 0, "Das Verzeichnis oder die Datei kann nicht erstellt werden"}, // ERROR_CANNOT_MAKE
    {87, EINVAL, nullptr},                                                // ERROR_INVALID_PARAMETER
    {112, ENOSPC, nullptr},                                               // ERROR_DISK_FULL
    {121, ETIMEDOUT, nullptr},                                            // ERROR_SEM_TIMEOUT
    {123, 0,
     "Die Syntax für den Dateinamen, Verzeichnisnamen oder die Datenträgerbezeichnung ist "
     "falsch"},                                                      // ERROR_INVALID_NAME
    {145, ENOTEMPTY, nullptr},                                       // ERROR_DIR_NOT_EMPTY
    {161, 0, "Der angegebene Pfad ist ungültig"},                    // ERROR_BAD_PATHNAME
    {183, EEXIST, nullptr},                                          // ERROR_ALREADY_EXISTS
    {206, ENAMETOOLONG, nullptr},                                    // ERROR_FILENAME_EXCED_RANGE
    {267, ENOTDIR, nullptr},                                         // ERROR_DIRECTORY
    {995, ECANCELED, nullptr},                                       // ERROR_OPERATION_ABORTED
    {1005, 0, "Der Datenträger enthält kein erkanntes Dateisystem"}, // ERROR_UNRECOGNIZED_VOLUME
    {1006, 0, "Der Datenträger der geöffneten Datei wurde geändert; sie ist nicht mehr gültig"},
    {1117, EIO, nullptr}, // ERROR_IO_DEVICE
    {1224, 0,
     "Die Datei ist von einem anderen Programm in den Speicher abgebildet"}, // USER_MAPPED_FILE
    {1231, ENETUNREACH, nullptr},  // ERROR_NETWORK_UNREACHABLE
    {1236, ECONNABORTED, nullptr}, // ERROR_CONNECTION_ABORTED
    {1314, EPERM, nullptr},        // ERROR_PRIVILEGE_NOT_HELD
    {1392, 0, "Die Datei oder das Verzeichnis ist beschädigt und nicht lesbar"}, // FILE_CORRUPT
    {1393, 0, "Die Datenträgerstruktur ist beschädigt und nicht lesbar"},        // DISK_CORRUPT
    {1460, ETIMEDOUT, nullptr},                                                  // ERROR_TIMEOUT
    {1784, EFAULT, nullptr},                                  // ERROR_INVALID_USER_BUFFER
    {1920, 0, "Auf die Datei kann nicht zugegriffen werden"}, // ERROR_CANT_ACCESS_FILE
    {1921, ELOOP, nullptr},                                   // ERROR_CANT_RESOLVE_FILENAME
    {WindowsReservedName, 0, "Der Name ist unter Windows einem Gerät vorbehalten"},
});

// Gives the table row for Code, or null when there is none, so callers must test the pointer
// before using it. The row lies in a constant table and stays valid for the whole run; nobody has
// to free it.
const TWindowsCode* WindowsCode(unsigned long Code) {
    // A linear search over the Code member alone; the table's order by number is for the reader,
    // and the search doesn't depend on it.
    const auto Found = std::ranges::find(WindowsCodes, Code, &TWindowsCode::Code);
    // The end test has to come first, because the end iterator must not be dereferenced. &* makes
    // a plain pointer of the iterator, which need not be one in every standard library.
    return Found == WindowsCodes.end() ? nullptr : &*Found;
}

} // namespace

// Callers can compare the result with errno constants: codes 80 and 183 both come back as EEXIST,
// whichever of them Windows chose. The price is that the exact code is lost once an errno value
// stands for it.
int FromWindowsError(unsigned long Code) {
    const TWindowsCode* Known = WindowsCode(Code);
    // Three cases: 5 is in the table with an Error and gives EACCES; 32 is there with Error 0 and
    // gives -32; a code that the table lacks, say 9999, gives -9999. Code 0 has no row and stays
    // 0, which is no error.
    return Known != nullptr && Known->Error != 0 ? Known->Error : -static_cast<int>(Code);
}

// The sign alone decides which tables are asked, so a Windows code must come through
// FromWindowsError first. A raw 32 would be read as errno 32, which is EPIPE on Linux, and not as
// the sharing violation.
std::string ReasonText(int SystemError) {
    if (SystemError < 0) {
        // Widened before the minus sign, since the smallest int has no positive counterpart in int
        // and negating it there would overflow.
        const auto Code = static_cast<unsigned long>(-static_cast<long long>(SystemError));
        const TWindowsCode* Known = WindowsCode(Code);
        // -32 finds its row and returns the text about the other process. -9999 has no row and
        // gives "Windows-Fehler 9999". A row without a Text is handled the same way: -5 gives
        // "Windows-Fehler 5", though FromWindowsError turns 5 into EACCES and doesn't produce -5.
        return Known != nullptr && Known->Text != nullptr
                   ? Known->Text
                   : "Windows-Fehler " + std::to_string(Code);
    }
    // The common table comes first, so its text wins if the system's table lists the same number.
    // On Linux, ESTALE is missing from the first and found in the second. Spans let tables of
    // different lengths go through one loop; they only point at the rows, so the array behind
    // LibraryReasons must outlive this call.
    for (const std::span<const TReason> Table :
         {std::span<const TReason>(German), LibraryReasons()}) {
        // The first match counts, so names that are aliases on this system may both stand in the
        // table. A switch over the same names would not compile there, because of the duplicate
        // case labels.
        const auto Found = std::ranges::find(Table, SystemError, &TReason::Error);
        if (Found != Table.end()) {
            return Found->Text;
        }
    }
    // Reached by 0 as well as by unlisted errors: EUSERS, 87 on Linux, gives "Systemfehler 87".
    // The number is all that is left to identify the error, so it has to stay in the text.
    return "Systemfehler " + std::to_string(SystemError);
}
