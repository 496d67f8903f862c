/*
 * Turns the number of a failed system call into a German sentence, and folds Windows' error codes
 * into the same int that carries errno values. A positive number is an errno value; a negative one
 * is a Windows code with its sign turned, kept where no errno value says the same. The way is in
 * two steps: FromWindowsError translates at the failing call, the int travels on through the file
 * classes, and ReasonText finds the words once somebody wants to read them. Both steps look into
 * constant tables and change nothing, so they can be called in any order and from any thread.
 */
#include "Reasons.h"

#include <algorithm>
#include <array>
#include <cerrno>

namespace {

// Aliases that are one number on one system and two on another share their text.
constexpr const char* Unavailable = "Die Ressource ist zur Zeit nicht verfügbar";
// EOPNOTSUPP and ENOTSUP both reach this text. TOpenFile::LinkAs on Windows returns the first,
// while the Windows codes 1, 50 and 282 become the second. Where the two are different numbers,
// both rows are needed; where they are one, the search stops at the first row and the second is
// never reached, which does no harm as long as the texts are the same.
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
    // The key of the search, in the type that GetLastError's DWORD stands for, so that this table
    // needs no windows.h. A code should stand in one row only: the search takes the first row that
    // matches, and a second one would have no effect.
    unsigned long Code;
    // An errno value, or 0 for none, which works as a mark because no error has the number 0.
    // Written by name, it becomes the number of the system the program is built for, while Code is
    // the same everywhere. The step loses detail: 2, 3, 15 and 18 all become ENOENT, and nobody
    // can tell afterwards which it was. A code that must stay recognisable needs 0 here and a
    // text.
    int Error;
    // Null where Error is set, as the sentence then comes from the errno tables. A row fills one
    // of the two; if it filled both, Error would win in FromWindowsError and this text would not
    // be reached by the number it returns. The texts are literals, so nobody owns or frees them
    // and they live as long as the program.
    const char* Text;
};

// Texts that several codes share.
constexpr const char* NetworkPathGone = "Der angegebene Netzwerkname ist nicht mehr verfügbar";
// For 1450, 1451 and 1452. Sharing a sentence does not merge the codes: they travel on as -1450,
// -1451 and -1452, unlike codes that share an errno value.
constexpr const char* NotEnoughResources = "Nicht genügend Systemressourcen für den Vorgang";
// For 1453, 1454 and 1816. Used-up disk space under a quota, 1295, has a sentence of its own,
// since there the user can help by deleting files.
constexpr const char* QuotaTooSmall = "Das Kontingent reicht für den Vorgang nicht aus";
// For 4392, 4393 and 4394, where the data of a reparse point, in German Windows an Analysepunkt,
// are damaged or do not fit. 4390 is a different case with its own text: there the file is no
// reparse point at all.
constexpr const char* BadReparsePoint = "Die Daten des Analysepunkts sind ungültig";
// For 1176 and 1177, which ReplaceFileW can return when Rename puts a saved file in the old one's
// place. The sentence says nothing about the state of the old file; only the text of 1175 promises
// that it is unchanged. Keep that difference when rewording either.
constexpr const char* NotMovedIntoPlace =
    "Die neue Datei kann nicht an die Stelle der alten treten";

// By number, so that the table is the same wherever it is built and tested; the codes that
// opening, reading, writing, flushing, closing, moving, replacing, deleting and looking at a file
// return.
constexpr auto WindowsCodes = std::to_array<TWindowsCode>({
    // A call that the file system or the device does not offer, such as flushing a console.
    {1, ENOTSUP, nullptr},                                              // ERROR_INVALID_FUNCTION
    {2, ENOENT, nullptr},                                               // ERROR_FILE_NOT_FOUND
    {3, ENOENT, nullptr},                                               // ERROR_PATH_NOT_FOUND
    {4, EMFILE, nullptr},                                               // ERROR_TOO_MANY_OPEN_FILES
    {5, EACCES, nullptr},                                               // ERROR_ACCESS_DENIED
    {6, EBADF, nullptr},                                                // ERROR_INVALID_HANDLE
    {8, ENOMEM, nullptr},                                               // ERROR_NOT_ENOUGH_MEMORY
    {12, EINVAL, nullptr},                                              // ERROR_INVALID_ACCESS
    {13, EINVAL, nullptr},                                              // ERROR_INVALID_DATA
    {14, ENOMEM, nullptr},                                              // ERROR_OUTOFMEMORY
    {15, ENOENT, nullptr},                                              // ERROR_INVALID_DRIVE
    {16, EBUSY, nullptr},                                               // ERROR_CURRENT_DIRECTORY
    {17, EXDEV, nullptr},                                               // ERROR_NOT_SAME_DEVICE
    {18, ENOENT, nullptr},                                              // ERROR_NO_MORE_FILES
    {19, EROFS, nullptr},                                               // ERROR_WRITE_PROTECT
    {20, ENODEV, nullptr},                                              // ERROR_BAD_UNIT
    {21, 0, "Das Gerät ist nicht bereit"},                              // ERROR_NOT_READY
    {22, EIO, nullptr},                                                 // ERROR_BAD_COMMAND
    {23, EIO, nullptr},                                                 // ERROR_CRC
    {24, EINVAL, nullptr},                                              // ERROR_BAD_LENGTH
    {25, EIO, nullptr},                                                 // ERROR_SEEK
    {26, 0, "Der Datenträger hat kein Format, das Windows lesen kann"}, // ERROR_NOT_DOS_DISK
    {27, EIO, nullptr},                                                 // ERROR_SECTOR_NOT_FOUND
    {28, 0, "Der Drucker hat kein Papier mehr"},                        // ERROR_OUT_OF_PAPER
    {29, EIO, nullptr},                                                 // ERROR_WRITE_FAULT
    {30, EIO, nullptr},                                                 // ERROR_READ_FAULT
    {31, EIO, nullptr},                                                 // ERROR_GEN_FAILURE
    // ERROR_SHARING_VIOLATION, ERROR_LOCK_VIOLATION: another program holds the file.
    {32, 0,
     "Der Prozess kann nicht auf die Datei zugreifen, da sie von einem anderen Prozess verwendet "
     "wird"},
    {33, 0,
     "Der Prozess kann nicht auf die Datei zugreifen, da ein anderer Prozess einen Teil der Datei "
     "gesperrt hat"},
    {34, 0, "Im Laufwerk liegt der falsche Datenträger"},                 // ERROR_WRONG_DISK
    {36, 0, "Zu viele Dateien sind zur gemeinsamen Nutzung geöffnet"},    // SHARING_BUFFER_EXCEEDED
    {38, 0, "Das Ende der Datei wurde erreicht"},                         // ERROR_HANDLE_EOF
    {39, ENOSPC, nullptr},                                                // ERROR_HANDLE_DISK_FULL
    {50, ENOTSUP, nullptr},                                               // ERROR_NOT_SUPPORTED
    {51, 0, "Der entfernte Rechner ist nicht verfügbar"},                 // ERROR_REM_NOT_LIST
    {52, 0, "Ein Name ist im Netzwerk doppelt vorhanden"},                // ERROR_DUP_NAME
    {53, 0, "Der Netzwerkpfad wurde nicht gefunden"},                     // ERROR_BAD_NETPATH
    {54, 0, "Das Netzwerk ist ausgelastet"},                              // ERROR_NETWORK_BUSY
    {55, 0, NetworkPathGone},                                             // ERROR_DEV_NOT_EXIST
    {56, 0, "Der Server hat zu viele Aufträge"},                          // ERROR_TOO_MANY_CMDS
    {57, 0, "Hardwarefehler des Netzwerkadapters"},                       // ERROR_ADAP_HDW_ERR
    {58, 0, "Der Server kann den Vorgang nicht ausführen"},               // ERROR_BAD_NET_RESP
    {59, 0, "Unerwarteter Netzwerkfehler"},                               // ERROR_UNEXP_NET_ERR
    {60, 0, "Der Netzwerkadapter des Servers ist nicht kompatibel"},      // ERROR_BAD_REM_ADAP
    {64, 0, NetworkPathGone},                                             // ERROR_NETNAME_DELETED
    {65, 0, "Der Netzwerkzugriff wurde verweigert"},                      // NETWORK_ACCESS_DENIED
    {66, 0, "Die Art der Netzwerkressource ist falsch"},                  // ERROR_BAD_DEV_TYPE
    {67, 0, "Der Netzwerkname wurde nicht gefunden"},                     // ERROR_BAD_NET_NAME
    {68, 0, "Zu viele Namen im Netzwerk"},                                // ERROR_TOO_MANY_NAMES
    {69, 0, "Zu viele Sitzungen mit dem Server"},                         // ERROR_TOO_MANY_SESS
    {70, 0, "Die Freigabe auf dem Server ist angehalten"},                // ERROR_SHARING_PAUSED
    {71, 0, "Der Server nimmt keine weiteren Verbindungen an"},           // ERROR_REQ_NOT_ACCEP
    {72, 0, "Die Umleitung zum Server ist angehalten"},                   // ERROR_REDIR_PAUSED
    {80, EEXIST, nullptr},                                                // ERROR_FILE_EXISTS
    {82, 0, "Das Verzeichnis oder die Datei kann nicht erstellt werden"}, // ERROR_CANNOT_MAKE
    {86, 0, "Das Kennwort für die Netzwerkfreigabe ist falsch"},          // ERROR_INVALID_PASSWORD
    {87, EINVAL, nullptr},                                                // ERROR_INVALID_PARAMETER
    {88, 0, "Beim Schreiben über das Netzwerk ist ein Fehler aufgetreten"}, // NET_WRITE_FAULT
    {108, 0, "Das Laufwerk ist von einem anderen Prozess gesperrt"},        // ERROR_DRIVE_LOCKED
    {110, EIO, nullptr},                                                    // ERROR_OPEN_FAILED
    {111, ENAMETOOLONG, nullptr},                                           // ERROR_BUFFER_OVERFLOW
    {112, ENOSPC, nullptr},                                                 // ERROR_DISK_FULL
    {121, ETIMEDOUT, nullptr},                                              // ERROR_SEM_TIMEOUT
    {122, EINVAL, nullptr}, // ERROR_INSUFFICIENT_BUFFER
    {123, 0,
     "Die Syntax für den Dateinamen, Verzeichnisnamen oder die Datenträgerbezeichnung ist "
     "falsch"},                                   // ERROR_INVALID_NAME
    {131, EINVAL, nullptr},                       // ERROR_NEGATIVE_SEEK
    {132, ESPIPE, nullptr},                       // ERROR_SEEK_ON_DEVICE
    {142, EBUSY, nullptr},                        // ERROR_BUSY_DRIVE
    {145, ENOTEMPTY, nullptr},                    // ERROR_DIR_NOT_EMPTY
    {148, EBUSY, nullptr},                        // ERROR_PATH_BUSY
    {161, 0, "Der angegebene Pfad ist ungültig"}, // ERROR_BAD_PATHNAME
    {167, ENOLCK, nullptr},                       // ERROR_LOCK_FAILED
    {170, EBUSY, nullptr},                        // ERROR_BUSY
    {183, EEXIST, nullptr},                       // ERROR_ALREADY_EXISTS
    {206, ENAMETOOLONG, nullptr},                 // ERROR_FILENAME_EXCED_RANGE
    {220, 0, "Die Datei ist von einem anderen Benutzer zur Bearbeitung gesperrt"}, // CHECKED_OUT
    {221, 0, "Die Datei muss vor dem Speichern zur Bearbeitung gesperrt werden"},  // CHECKOUT
    {222, 0, "Diese Art von Datei ist hier nicht erlaubt"},        // ERROR_BAD_FILE_TYPE
    {223, EFBIG, nullptr},                                         // ERROR_FILE_TOO_LARGE
    {225, 0, "Die Datei enthält einen Virus"},                     // ERROR_VIRUS_INFECTED
    {226, 0, "Die Datei enthielt einen Virus und wurde gelöscht"}, // ERROR_VIRUS_DELETED
    {230, EPIPE, nullptr},                                         // ERROR_BAD_PIPE
    {231, EBUSY, nullptr},                                         // ERROR_PIPE_BUSY
    {232, EPIPE, nullptr},                                         // ERROR_NO_DATA
    {233, EPIPE, nullptr},                                         // ERROR_PIPE_NOT_CONNECTED
    {267, ENOTDIR, nullptr},                                       // ERROR_DIRECTORY
    {277, ENOSPC, nullptr},                                        // ERROR_EA_TABLE_FULL
    {282, ENOTSUP, nullptr},                                       // ERROR_EAS_NOT_SUPPORTED
    {303, 0, "Die Datei wird gerade gelöscht"},                    // ERROR_DELETE_PENDING
    {336, EISDIR, nullptr},                                        // ERROR_DIRECTORY_NOT_SUPPORTED
    {362, 0,
     "Der Dienst, der die Datei aus dem Netz holt, läuft nicht"}, // CLOUD_FILE_PROVIDER_NOT_RUNNING
    {483, EIO, nullptr},                                          // ERROR_DEVICE_HARDWARE_ERROR
    {665, 0, "Der Vorgang überschreitet eine Grenze des Dateisystems"}, // FILE_SYSTEM_LIMITATION
    {740, EACCES, nullptr},                                             // ERROR_ELEVATION_REQUIRED
    {995, ECANCELED, nullptr},                                          // ERROR_OPERATION_ABORTED
    {998, EFAULT, nullptr},                                             // ERROR_NOACCESS
    {1005, 0, "Der Datenträger enthält kein erkanntes Dateisystem"},    // ERROR_UNRECOGNIZED_VOLUME
    // ERROR_FILE_INVALID
    {1006, 0, "Der Datenträger der geöffneten Datei wurde geändert; sie ist nicht mehr gültig"},
    {1100, ENOSPC, nullptr},                                   // ERROR_END_OF_MEDIA
    {1101, EIO, nullptr},                                      // ERROR_FILEMARK_DETECTED
    {1102, EIO, nullptr},                                      // ERROR_BEGINNING_OF_MEDIA
    {1103, EIO, nullptr},                                      // ERROR_SETMARK_DETECTED
    {1104, EIO, nullptr},                                      // ERROR_NO_DATA_DETECTED
    {1105, EIO, nullptr},                                      // ERROR_PARTITION_FAILURE
    {1106, EIO, nullptr},                                      // ERROR_INVALID_BLOCK_LENGTH
    {1110, 0, "Der Datenträger im Laufwerk wurde gewechselt"}, // ERROR_MEDIA_CHANGED
    {1111, EIO, nullptr},                                      // ERROR_BUS_RESET
    {1112, 0, "Kein Datenträger im Laufwerk"},                 // ERROR_NO_MEDIA_IN_DRIVE
    {1113, EILSEQ, nullptr},                                   // ERROR_NO_UNICODE_TRANSLATION
    {1117, EIO, nullptr},                                      // ERROR_IO_DEVICE
    {1127, EIO, nullptr},                                      // ERROR_DISK_OPERATION_FAILED
    {1129, EIO, nullptr},                                      // ERROR_EOM_OVERFLOW
    {1130, 0, "Auf dem Server ist nicht genügend Speicher verfügbar"}, // NOT_ENOUGH_SERVER_MEMORY
    {1132, EINVAL, nullptr},                                           // ERROR_MAPPED_ALIGNMENT
    {1165, EIO, nullptr},                            // ERROR_DEVICE_REQUIRES_CLEANING
    {1166, 0, "Die Klappe des Laufwerks ist offen"}, // ERROR_DEVICE_DOOR_OPEN
    {1167, 0, "Das Gerät ist nicht angeschlossen"},  // ERROR_DEVICE_NOT_CONNECTED
    {1175, 0, "Die alte Datei kann nicht ersetzt werden; sie ist unverändert"}, // REMOVE_REPLACED
    {1176, 0, NotMovedIntoPlace}, // ERROR_UNABLE_TO_MOVE_REPLACEMENT
    {1177, 0, NotMovedIntoPlace}, // ERROR_UNABLE_TO_MOVE_REPLACEMENT_2
    // ERROR_NO_NET_OR_BAD_PATH, ERROR_SESSION_CREDENTIAL_CONFLICT
    {1203, 0, "Der Netzwerkpfad existiert nicht, oder das Netzwerk ist nicht verfügbar"},
    {1219, 0, "Mehrfache Verbindungen mit verschiedenen Anmeldedaten sind nicht zulässig"},
    {1222, 0, "Das Netzwerk ist nicht vorhanden oder nicht gestartet"}, // ERROR_NO_NETWORK
    {1224, 0,
     "Die Datei ist von einem anderen Programm in den Speicher abgebildet"}, // USER_MAPPED_FILE
    {1225, ECONNREFUSED, nullptr}, // ERROR_CONNECTION_REFUSED
    {1231, ENETUNREACH, nullptr},  // ERROR_NETWORK_UNREACHABLE
    {1232, EHOSTUNREACH, nullptr}, // ERROR_HOST_UNREACHABLE
    {1236, ECONNABORTED, nullptr}, // ERROR_CONNECTION_ABORTED
    {1240, 0,
     "Das Konto darf sich von diesem Rechner aus nicht anmelden"}, // LOGIN_WKSTA_RESTRICTION
    {1244, 0, "Die Anmeldung beim Server ist nicht bestätigt"},    // NOT_AUTHENTICATED
    {1245, 0, "Der Benutzer ist nicht angemeldet"},                // NOT_LOGGED_ON
    {1255, 0, "Der Server wird gerade heruntergefahren"},          // SERVER_SHUTDOWN_IN_PROGRESS
    {1295, 0, "Das Kontingent an Speicherplatz ist erschöpft"},    // ERROR_DISK_QUOTA_EXCEEDED
    {1311, 0, "Zurzeit sind keine Anmeldeserver verfügbar"},       // ERROR_NO_LOGON_SERVERS
    {1314, EPERM, nullptr},                                        // ERROR_PRIVILEGE_NOT_HELD
    {1326, 0, "Der Benutzername oder das Kennwort ist falsch"},    // ERROR_LOGON_FAILURE
    {1327, 0, "Das Konto ist für diese Anmeldung eingeschränkt"},  // ERROR_ACCOUNT_RESTRICTION
    {1330, 0, "Das Kennwort ist abgelaufen"},                      // ERROR_PASSWORD_EXPIRED
    {1331, 0, "Das Konto ist deaktiviert"},                        // ERROR_ACCOUNT_DISABLED
    {1359, 0, "Interner Fehler des Systems"},                      // ERROR_INTERNAL_ERROR
    {1385, 0, "Diese Art der Anmeldung ist dem Benutzer nicht gestattet"},       // LOGON_TYPE
    {1392, 0, "Die Datei oder das Verzeichnis ist beschädigt und nicht lesbar"}, // FILE_CORRUPT
    {1393, 0, "Die Datenträgerstruktur ist beschädigt und nicht lesbar"},        // DISK_CORRUPT
    {1398, 0, "Die Uhrzeit des Rechners weicht zu weit von der des Servers ab"}, // TIME_SKEW
    {1450, 0, NotEnoughResources}, // ERROR_NO_SYSTEM_RESOURCES
    {1451, 0, NotEnoughResources}, // ERROR_NONPAGED_SYSTEM_RESOURCES
    {1452, 0, NotEnoughResources}, // ERROR_PAGED_SYSTEM_RESOURCES
    {1453, 0, QuotaTooSmall},      // ERROR_WORKING_SET_QUOTA
    {1454, 0, QuotaTooSmall},      // ERROR_PAGEFILE_QUOTA
    {1455, 0, "Die Auslagerungsdatei ist zu klein für den Vorgang"}, // ERROR_COMMITMENT_LIMIT
    {1460, ETIMEDOUT, nullptr},                                      // ERROR_TIMEOUT
    {1784, EFAULT, nullptr},                                         // ERROR_INVALID_USER_BUFFER
    {1785, 0, "Der Datenträger hat ein unbekanntes Format"},         // ERROR_UNRECOGNIZED_MEDIA
    {1816, 0, QuotaTooSmall},                                        // ERROR_NOT_ENOUGH_QUOTA
    {1920, 0, "Auf die Datei kann nicht zugegriffen werden"},        // ERROR_CANT_ACCESS_FILE
    {1921, ELOOP, nullptr},                                          // ERROR_CANT_RESOLVE_FILENAME
    {2250, ENOTCONN, nullptr},                                       // ERROR_NOT_CONNECTED
    {2404, EBUSY, nullptr},                                          // ERROR_DEVICE_IN_USE
    {4350, 0, "Die Datei ist zurzeit nicht verfügbar, sie ist ausgelagert"}, // FILE_OFFLINE
    // ERROR_REMOTE_STORAGE_NOT_ACTIVE
    {4351, 0, "Der Speicher, in den die Datei ausgelagert ist, ist nicht bereit"},
    {4390, 0, "Die Datei oder das Verzeichnis ist kein Analysepunkt"}, // NOT_A_REPARSE_POINT
    {4392, 0, BadReparsePoint},                                        // INVALID_REPARSE_DATA
    {4393, 0, BadReparsePoint},                                        // REPARSE_TAG_INVALID
    {4394, 0, BadReparsePoint},                                        // REPARSE_TAG_MISMATCH
    {6000, 0, "Die Datei kann nicht verschlüsselt werden"},            // ENCRYPTION_FAILED
    {6002, 0, "Die Datei ist verschlüsselt"},                          // ERROR_FILE_ENCRYPTED
    {6009, 0, "Die Datei ist schreibgeschützt"},                       // ERROR_FILE_READ_ONLY
    {WindowsReservedName, 0, "Der Name ist unter Windows einem Gerät vorbehalten"},
});

// The row for Code, or null if the table has none. An unknown code is an ordinary result, not a
// failure: Windows has far more codes than are listed, so both callers test for null and go on
// with the bare number. The pointer leads into the constant table, stays valid for the whole run
// and must not be freed.
const TWindowsCode* WindowsCode(unsigned long Code) {
    // Compares the Code member of one row after another, from the front. The rows therefore need
    // no order: they are sorted for the reader, and WindowsReservedName can stand last whatever
    // its value is. A binary search in its place would make the order a rule.
    const auto Found = std::ranges::find(WindowsCodes, Code, &TWindowsCode::Code);
    // The test has to come first, since the end iterator must not be dereferenced. &* makes a
    // plain pointer of the iterator, which is a class of its own in some standard libraries and
    // would not convert by itself.
    return Found == WindowsCodes.end() ? nullptr : &*Found;
}

} // namespace

// Makes one int of a Windows code that the rest of the program can pass on like an errno value. 5
// has EACCES in its row and returns that; 32 has no errno value and returns -32; a code without a
// row, say 9999, returns -9999, so its number is not lost. 0 has no row either and stays 0, which
// the file functions use for success. The sign tells the two kinds apart for codes up to INT_MAX.
int FromWindowsError(unsigned long Code) {
    // Null for a code without a row. Such a code takes the same way below as a row without an
    // errno value, and ReasonText sorts the two out later.
    const TWindowsCode* Known = WindowsCode(Code);
    // The null test guards the access to Error, so the order of the two conditions matters. The
    // cast stands before the minus so that the number is negated as a signed one; an unsigned long
    // would wrap round to a huge value instead.
    return Known != nullptr && Known->Error != 0 ? Known->Error : -static_cast<int>(Code);
}

// The way back from FromWindowsError's number to words. The sign chooses the tables: -32 is looked
// up as Windows code 32, EACCES in the errno tables. A number that no table knows is written out
// in figures, so an unlisted error still gives the user something to report.
std::string ReasonText(int SystemError) {
    // Each way through this branch returns, so the errno tables below never see a negative number.
    // 0 is not negative and goes on to them like a positive one.
    if (SystemError < 0) {
        // Widened before the sign is turned, because the smallest int has no positive counterpart
        // among ints: -2147483648 becomes 2147483648 without overflow. In the ordinary case -32
        // becomes 32 again, the number that Windows gave.
        const auto Code = static_cast<unsigned long>(-static_cast<long long>(SystemError));
        // Looked up a second time, since the int carries only the code and not the row that
        // FromWindowsError found.
        const TWindowsCode* Known = WindowsCode(Code);
        // Without the test of Text, a row that has only an errno value would make a string from a
        // null pointer, which is undefined. FromWindowsError does not return the negative of such
        // a code, but a caller may pass one: -5 gives "Windows-Fehler 5", as 5 has EACCES and no
        // text. A code without a row, such as 9999, ends the same way, while -21 finds its
        // sentence about the device that is not ready.
        return Known != nullptr && Known->Text != nullptr
                   ? Known->Text
                   : "Windows-Fehler " + std::to_string(Code);
    }
    // The German table comes first, so its text wins where LibraryReasons() has the same number.
    // The list is complete before the first pass, which means that LibraryReasons() is called even
    // if German has the answer. The spans only look at the rows and copy none; what they look at
    // must outlive the loop.
    for (const std::span<const TReason> Table :
         {std::span<const TReason>(German), LibraryReasons()}) {
        // The first row with the number wins. That is what allows aliases in the table: where
        // EAGAIN and EWOULDBLOCK are one number, the later row is simply passed over, whereas a
        // switch with both as case labels would not compile there.
        const auto Found = std::ranges::find(Table, SystemError, &TReason::Error);
        // Not found here only means that the next table has its turn. After the second one the
        // loop ends and the number itself has to do.
        if (Found != Table.end()) {
            // Returned as a string of its own, so the caller does not depend on the table. Text is
            // used without a test here, unlike in the Windows branch: a row in either errno table
            // must have one.
            return Found->Text;
        }
    }
    // Worded differently from "Windows-Fehler", so that a reported number shows which numbering it
    // belongs to. This one is an errno value, and beyond the common ones these differ between
    // systems: to look it up, one has to know where the program ran.
    return "Systemfehler " + std::to_string(SystemError);
}
