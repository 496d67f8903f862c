#pragma once

// For the tests of field files and of field editing: the file format written out by hand, files
// read and written whole, and a fresh folder per test.

#include "FieldFiles.h"
#include "Types.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

inline constexpr std::size_t FieldFileSize = FieldSize * FieldSize * 4;

// Value(x, y) for the first Columns columns, x-major, each value's four bytes lowest first.
inline std::string Cells(const std::function<std::int32_t(std::int32_t x, std::int32_t y)>& Value,
                         std::int32_t Columns = FieldSize) {
    std::string Bytes;
    for (std::int32_t x = 0; x < Columns; ++x) {
        for (std::int32_t y = 0; y < FieldSize; ++y) {
            const auto V = static_cast<std::uint32_t>(Value(x, y));
            for (int Shift = 0; Shift < 32; Shift += 8) {
                Bytes += static_cast<char>((V >> Shift) & 0xFFU);
            }
        }
    }
    return Bytes;
}

inline std::int32_t CellInFile(const std::string& Bytes, std::int32_t x, std::int32_t y) {
    const auto At = static_cast<std::size_t>((x * FieldSize + y) * 4);
    std::uint32_t V = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        V |= static_cast<std::uint32_t>(static_cast<unsigned char>(Bytes.at(At + i))) << (8 * i);
    }
    return static_cast<std::int32_t>(V);
}

inline std::string ReadBytes(const std::filesystem::path& Path) {
    std::ifstream In(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::filesystem::path& Path, const std::string& Bytes) {
    std::ofstream(Path, std::ios::binary) << Bytes;
}

// The message of the EFileError that Action throws.
inline std::string ErrorOf(const std::function<void()>& Action) {
    try {
        Action();
    } catch (const EFileError& Error) {
        return Error.what();
    }
    return "(no error)";
}

// Names go in and out as UTF-8, as the program's do; Windows' narrow paths are in its code page.
inline std::filesystem::path Utf8Path(const std::string& Name) {
    return std::u8string(Name.begin(), Name.end());
}
inline std::string Utf8(const std::filesystem::path& Path) {
    const std::u8string Name = Path.u8string();
    return {Name.begin(), Name.end()};
}

// A fresh folder per test, removed afterwards even when it was made read-only.
class TTempFolder {
public:
    TTempFolder() {
        const auto* Test = ::testing::UnitTest::GetInstance()->current_test_info();
        Path = std::filesystem::absolute(std::filesystem::temp_directory_path()) /
               ("wurmbahn-" + std::string(Test->test_suite_name()) + "-" + Test->name() + "-" +
                std::to_string(::getpid()));
        std::filesystem::remove_all(Path);
        std::filesystem::create_directories(Path);
    }
    ~TTempFolder() {
        std::error_code Ignored;
        std::filesystem::permissions(Path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, Ignored);
        std::filesystem::remove_all(Path, Ignored);
    }
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;

    std::filesystem::path operator/(const std::string& Name) const { return Path / Utf8Path(Name); }
    std::string PathOf(const std::string& Name) const { return Utf8(Path / Utf8Path(Name)); }
    // The file's full path as the error messages give it.
    std::string Shown(const std::string& Name) const {
        return Utf8((Path / Utf8Path(Name)).lexically_normal());
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> Result;
        for (const auto& Entry : std::filesystem::directory_iterator(Path)) {
            Result.push_back(Utf8(Entry.path().filename()));
        }
        std::sort(Result.begin(), Result.end());
        return Result;
    }

    std::filesystem::path Path;
};
