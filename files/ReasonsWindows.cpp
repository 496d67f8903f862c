#include "Reasons.h"

// Windows' C library has no error numbers beyond those of every C library; Windows' own codes
// are in the shared table.
std::span<const TReason> LibraryReasons() {
    return {};
}
