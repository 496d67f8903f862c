#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

// Field files on Windows through Windows' own calls: a failure keeps Windows' error code, for its
// German reason, and a save replaces the old file in one step. Among the errno values that the
// rest of the field-file code passes on, Windows' codes go as negative numbers.

int FromWindowsError(unsigned long Code);

// The German reason for an error that FromWindowsError made, Windows' own text for a code
// without one.
std::string WindowsReasonText(int Error);

// Why a folder's or the file's name in Path can be no name on Windows (a character such as ':'
// or '?', a device's name such as CON or nul.ack, more than 255 characters), or 0.
int WindowsNameError(const std::filesystem::path& Path);

// Renames From over To in one step, replacing To if it exists under its name as it is, whatever
// the case of To's; 0 or the error.
int RenameOver(const std::filesystem::path& From, const std::filesystem::path& To);

// An open file: for reading, for writing what exists, or new. A name taken already is EEXIST,
// as the temporary's retry expects.
class TWindowsFile {
public:
    TWindowsFile(const std::filesystem::path& Path, bool Write, bool New);
    ~TWindowsFile();
    TWindowsFile(const TWindowsFile&) = delete;
    TWindowsFile& operator=(const TWindowsFile&) = delete;

    int Error() const { return OpenError; }
    bool IsRegular() const;
    // 0 or the error; Count is how many bytes went.
    int Read(char* Data, std::size_t Size, std::size_t& Count);
    int Write(const char* Data, std::size_t Size, std::size_t& Count);
    int SyncToDisk();
    int Close();

private:
    void* Handle;
    int OpenError;
};
