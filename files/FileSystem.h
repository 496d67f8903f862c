#pragma once

// What saving and loading a field file need of the system. One source file per system implements
// it (FileSystemPosix.cpp, FileSystemWindows.cpp, FileSystemQt.cpp) and the build compiles one;
// FileSystem.cpp holds what all of them share. Every call reports 0 or an error number: the C
// library's, or a Windows code translated by FromWindowsError.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The game's UTF-8 text as the system's path, and back; a name whose bytes are no valid UTF-8
// stays the same bytes where the system names files in bytes.
std::filesystem::path PathOf(const std::string& Name);
std::string TextOf(const std::filesystem::path& Path);

// The characters after which a file name starts.
const char* NameSeparators();

// A byte count, or the error number of a failed call.
struct TTransfer {
    std::size_t Count = 0;
    int Error = 0;
};

// Unnamed: a file without a name in the folder that Path names; EOPNOTSUPP where the system or the
// file system has none.
enum class EOpen { Read, InPlace, New, Unnamed };

// An open file. It never blocks on a FIFO or a device where the system allows, and a file created
// anew is readable by its owner only until SetMode. A name taken already is EEXIST.
class TOpenFile {
public:
    TOpenFile(const std::filesystem::path& Path, EOpen How);
    ~TOpenFile();
    TOpenFile(const TOpenFile&) = delete;
    TOpenFile& operator=(const TOpenFile&) = delete;

    int Error() const;
    bool IsRegular() const;
    TTransfer Read(char* Data, std::size_t Size);
    TTransfer Write(const char* Data, std::size_t Size);
    int SyncToDisk();
    int SetMode(std::filesystem::perms Mode);
    // Gives this file, the new content of Old, what Old is for everyone: its owner and group, its
    // mode without the set-user-ID, set-group-ID and sticky bits, its extended attributes and
    // access lists. 0, or why the file it becomes would not be the same: Old has another name
    // too, or the user may not give this file what Old has.
    int TakeOver(const std::filesystem::path& Old);
    int Truncate(std::size_t Size);
    // Gives an unnamed file a name.
    int LinkAs(const std::filesystem::path& Name) const;
    // Closing is where a device may report a late write error.
    int Close();

private:
    struct TSystemFile;
    std::unique_ptr<TSystemFile> File;
};

// The new content's file until it is complete: without a name where the system has such files,
// so that a save killed at any moment leaves nothing behind; else under a short fresh name in the
// target's folder, removed on any failure.
class TTemporary {
public:
    // WithName: under a fresh name from the start, for a copy that must outlive a killed save.
    explicit TTemporary(std::filesystem::path Folder, bool WithName = false);
    ~TTemporary();
    TTemporary(const TTemporary&) = delete;
    TTemporary& operator=(const TTemporary&) = delete;

    int Error() const;
    TOpenFile& Content();
    // The complete file takes the target's place in one step.
    int Replace(const std::filesystem::path& Target);
    // Where a named temporary is; it stays there when the temporary is dropped after Keep.
    const std::filesystem::path& Name() const;
    void Keep();

private:
    std::filesystem::path Folder;
    std::optional<TOpenFile> File;
    // Where the temporary has a name, until it is the target's.
    std::filesystem::path Named;
};

// What the names of the game's own temporaries and copies start with.
inline constexpr std::string_view OwnFilePrefix = ".wurmbahn-";

// Why a folder's or the file's name in Path can be no name on this system, or 0.
int NameError(const std::filesystem::path& Path);
// Whether the user may write the file.
int WriteAccess(const std::filesystem::path& Path);
// Renames From over To in one step.
int RenameOver(const std::filesystem::path& From, const std::filesystem::path& To);
// Makes a rename in Folder last over a power cut where the system needs that done apart.
int SyncFolder(const std::filesystem::path& Folder);
// Whether the file, not followed through a link, is a regular file of the user's own.
bool IsOwnRegularFile(const std::filesystem::path& Path);
// The path from the root, without "." and "..", with the system's own view of a relative one;
// the path as it is if the system cannot tell.
std::filesystem::path Absolute(const std::filesystem::path& Path);
// The mode a file created anew gets: 0666 without the umask where the system has modes.
std::filesystem::perms NewFileMode();

// Read and write for everyone: what a file created anew gets before the umask.
inline constexpr std::filesystem::perms ReadWriteForAll =
    std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
    std::filesystem::perms::group_read | std::filesystem::perms::group_write |
    std::filesystem::perms::others_read | std::filesystem::perms::others_write;

// The C++ library's absolute path, without "." and ".."; the path as it is if it cannot tell.
std::filesystem::path LibraryAbsolute(const std::filesystem::path& Path);

// The umask as the kernel shows it where it does, without changing it.
std::optional<std::filesystem::perms> KernelUmask();
