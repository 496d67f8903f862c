#include "Reasons.h"

#include <array>
#include <cerrno>

std::span<const TReason> LibraryReasons() {
    static constexpr auto German = std::to_array<TReason>({
        {EDQUOT, "Das Kontingent an Speicherplatz ist erschöpft"},
        {ESTALE, "Der Dateiverweis ist veraltet"},
        {ENOMEDIUM, "Kein Datenträger eingelegt"},
        {EMEDIUMTYPE, "Falsche Art von Datenträger"},
        // An encrypted folder whose key is not loaded.
        {ENOKEY, "Der nötige Schlüssel fehlt"},
        // What ext4 and others report for a damaged file system.
        {EUCLEAN, "Das Dateisystem ist beschädigt"},
    });
    return German;
}
