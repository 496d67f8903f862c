// Where a folder is known by its path alone: Qt's file access and Windows'.

#include "FileSystem.h"

#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

std::vector<fs::path> TFolder::Names() const {
    std::vector<fs::path> Result;
    std::error_code Error;
    for (const fs::directory_entry& Entry :
         fs::directory_iterator(Where.empty() ? "." : Where, Error)) {
        Result.push_back(Entry.path().filename());
    }
    return Result;
}
