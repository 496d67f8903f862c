#pragma once

// What the field-file tests expect differently on the systems they run on; each system's test
// file defines them.

#include <cstdint>
#include <string>

// The reason for a name below a file, which is no folder.
extern const std::string SavedUnderAFile;
extern const std::string LoadedUnderAFile;
// Whether two names that differ only in case name one file.
extern const bool NamesIgnoreCase;

// What this process has read from files so far, by the system's count.
std::uint64_t BytesReadSoFar();
