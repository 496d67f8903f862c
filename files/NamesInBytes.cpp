// Where the system names files in bytes: the game's UTF-8 text is the name as it is, and a name
// whose bytes are no valid UTF-8 stays the same bytes.

#include "FileSystem.h"

namespace fs = std::filesystem;

fs::path PathOf(const std::string& Name) {
    return fs::path(Name);
}

std::string TextOf(const fs::path& Path) {
    return Path.native();
}

const char* NameSeparators() {
    return "/";
}
