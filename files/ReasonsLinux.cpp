/*
 * Supplies the German reasons for error numbers that Linux has beyond those of every C library,
 * such as a used-up quota, a missing medium or a damaged file system. The numbers come from the
 * macros in <cerrno>, so the code builds only where the C library defines each of them. The texts
 * are in one constant table, and callers get a read-only view of it. ReasonsWindows.cpp defines
 * the same function with an empty result, so a program links exactly one of the two.
 */
#include "Reasons.h"

#include <array>
#include <cerrno>

// Does no lookup itself: the caller searches the span for its number and must cope with finding
// none. Nothing is allocated and no state changes, so repeated calls return the same view.
std::span<const TReason> LibraryReasons() {
    // Static, because the returned span only points at the entries: a plain local array would be
    // gone once the function returns. As constexpr it is filled at compile time, so calls during
    // the start-up of other files work too. std::to_array counts the entries, so a new pair needs
    // no size changed. The entries do not ascend by number: EDQUOT, usually 122, stands before
    // ESTALE, usually 116, so a binary search over them would miss some.
    static constexpr auto German = std::to_array<TReason>({
        {EDQUOT, "Das Kontingent an Speicherplatz ist erschöpft"},
        {ESTALE, "Der Dateiverweis ist veraltet"},
        {ENOMEDIUM, "Kein Datenträger eingelegt"},
        {EMEDIUMTYPE, "Falsche Art von Datenträger"},
        // An encrypted folder whose key is not loaded.
        {ENOKEY, "Der nötige Schlüssel fehlt"},
        // What ext4 and others report for a damaged file system.
        {EUCLEAN, "Das Dateisystem ist beschädigt"},
        // Network file systems: a server that is gone, or fails.
        {EHOSTDOWN, "Der Rechner ist ausgefallen"},
        {EREMOTEIO, "Eingabe-/Ausgabefehler auf dem entfernten Rechner"},
        {ENONET, "Der Rechner ist nicht im Netzwerk"},
        {EREMOTE, "Das Objekt ist entfernt"},
        {ECOMM, "Kommunikationsfehler beim Senden"},
        {ESHUTDOWN, "Nach dem Schließen des Endpunkts kann nicht mehr gesendet werden"},
        {EMULTIHOP, "Verbindung über mehrere Stationen versucht"},
        {ENOTUNIQ, "Die Bezeichnung ist im Netzwerk nicht eindeutig"},
        {EREMCHG, "Die entfernte Adresse hat sich geändert"},
        {EDOTDOT, "Fehler des Dateisystems für entfernte Freigaben"},
        {EADV, "Fehler beim Ankündigen"},
        {ESRMNT, "Fehler beim Einhängen entfernter Ressourcen"},
        {ESOCKTNOSUPPORT, "Die Art des Endpunkts wird nicht unterstützt"},
        {EPFNOSUPPORT, "Die Protokollfamilie wird nicht unterstützt"},
        {ETOOMANYREFS, "Zu viele Verweise: Verbinden nicht möglich"},
        {EKEYEXPIRED, "Der Schlüssel ist abgelaufen"},
        {EKEYREVOKED, "Der Schlüssel wurde widerrufen"},
        {EKEYREJECTED, "Der Schlüssel wurde vom Dienst abgelehnt"},
        {ENOTBLK, "Blockorientiertes Gerät erforderlich"},
        {EBADFD, "Der Dateideskriptor hat einen ungültigen Zustand"},
        {ERESTART, "Der unterbrochene Systemaufruf sollte neu gestartet werden"},
        {EUSERS, "Zu viele Benutzer"},
        {EHWPOISON, "Die Speicherseite hat einen Hardwarefehler"},
        {ERFKILL, "Der Vorgang ist wegen der Funksperre nicht möglich"},
        {ENOPKG, "Das Paket ist nicht installiert"},
        {ELIBACC, "Auf eine benötigte gemeinsame Bibliothek kann nicht zugegriffen werden"},
        {ELIBBAD, "Zugriff auf eine beschädigte gemeinsame Bibliothek"},
        {ELIBSCN, "Der Bibliotheksabschnitt der Programmdatei ist beschädigt"},
        {ELIBMAX, "Es sollen zu viele gemeinsame Bibliotheken gebunden werden"},
        {ELIBEXEC, "Eine gemeinsame Bibliothek kann nicht direkt ausgeführt werden"},
        {ESTRPIPE, "Fehler der Datenstromleitung"},
        {ECHRNG, "Die Kanalnummer ist außerhalb des gültigen Bereichs"},
        {EL2NSYNC, "Stufe 2 ist nicht synchronisiert"},
        {EL3HLT, "Stufe 3 angehalten"},
        {EL3RST, "Stufe 3 zurückgesetzt"},
        {ELNRNG, "Die Verbindungsnummer ist außerhalb des gültigen Bereichs"},
        {EUNATCH, "Kein Protokolltreiber angebunden"},
        {ENOCSI, "Keine Steuerstruktur verfügbar"},
        {EL2HLT, "Stufe 2 angehalten"},
        {EBADE, "Ungültiger Austausch"},
        {EBADR, "Ungültiger Anforderungsdeskriptor"},
        {EXFULL, "Der Austausch ist voll"},
        {ENOANO, "Kein freier Knoten"},
        {EBADRQC, "Ungültiger Anforderungscode"},
        {EBADSLT, "Ungültiger Steckplatz"},
        {EBFONT, "Ungültiges Schriftdateiformat"},
        {ENOTNAM, "Keine Datei der benannten Art"},
        {ENAVAIL, "Keine Semaphoren verfügbar"},
        {EISNAM, "Ist eine Datei der benannten Art"},
    });
    // Converts the array to a pointer and a length; no entry is copied.
    return German;
}
