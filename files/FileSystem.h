#pragma once

// What saving and loading a field file need of the system. One source file per system implements
// it (FileSystemPosix.cpp, FileSystemWindows.cpp, FileSystemQt.cpp) and the build compiles one;
// FileSystem.cpp holds what all of them share. Every call reports 0 or an error number: the C
// library's, or a Windows code translated by FromWindowsError. A file is named by a folder opened
// once and a name in it, so that every call of a save means the folder it looked at, and a path
// as long as the system takes costs its length once.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Look: only to tell which file a name holds, never opened for reading or writing. Unnamed: a
// file without a name in the folder; EOPNOTSUPP where the system or the file system has none.
enum class EOpen { Look, Read, InPlace, New, Unnamed };

// Read and write for everyone: what a file created anew gets before the umask.
inline constexpr std::filesystem::perms ReadWriteForAll =
    std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
    std::filesystem::perms::group_read | std::filesystem::perms::group_write |
    std::filesystem::perms::others_read | std::filesystem::perms::others_write;
inline constexpr std::filesystem::perms OwnerOnly =
    std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;

// A name, not followed through a link, as a folder's listing sees it.
struct TEntry {
    std::filesystem::file_type Type = std::filesystem::file_type::not_found;
    // Whether the user owns it, where the system tells.
    bool Own = false;
    std::chrono::system_clock::time_point Written;
};

// A folder, opened once; the names given to it are names in it. The folder it opened stays the
// one meant when its path is renamed or swapped meanwhile.
class TFolder {
public:
    explicit TFolder(const std::filesystem::path& Path);
    // A folder in In, not followed through a link.
    TFolder(const TFolder& In, const std::filesystem::path& Name);
    ~TFolder();
    TFolder(const TFolder&) = delete;
    TFolder& operator=(const TFolder&) = delete;

    int Error() const;
    // The path it was opened by, for messages and for systems that name files by paths.
    const std::filesystem::path& Path() const;
    std::vector<std::filesystem::path> Names() const;
    TEntry Look(const std::filesystem::path& Name) const;
    // A folder that only the user may enter, where the system has modes.
    int MakeFolder(const std::filesystem::path& Name) const;
    // A file, or with Folder an empty folder.
    int Remove(const std::filesystem::path& Name, bool Folder = false) const;
    // Makes a rename in the folder last over a power cut where the system needs that done apart.
    int Sync() const;

    struct TSystemFolder;
    const TSystemFolder& System() const;

private:
    std::filesystem::path Where;
    std::unique_ptr<TSystemFolder> Opened;
};

// An open file. It never blocks on a FIFO or a device where the system allows. A file created
// anew gets Mode less the umask, or what the file system gives; a name taken already is EEXIST.
class TOpenFile {
public:
    TOpenFile(const TFolder& In, const std::filesystem::path& Name, EOpen How,
              std::filesystem::perms Mode = OwnerOnly);
    ~TOpenFile();
    TOpenFile(const TOpenFile&) = delete;
    TOpenFile& operator=(const TOpenFile&) = delete;

    int Error() const;
    bool IsRegular() const;
    // Whether this is the file Other is, where the system can tell.
    bool SameFile(const TOpenFile& Other) const;
    // What tells this file from others in a name, such as its device and inode; empty where the
    // system cannot tell.
    std::string Identity() const;
    TTransfer Read(char* Data, std::size_t Size);
    TTransfer Write(const char* Data, std::size_t Size);
    // Back to the file's start.
    int Rewind();
    int SyncToDisk();
    // Gives this file, the new content of Old, what Old is for everyone: its owner and group, its
    // mode without the set-user-ID, set-group-ID and sticky bits, exactly its extended attributes
    // and access lists, its inode flags. 0, or why the file it becomes would not be the same: Old
    // has another name too, or the user may not give this file what Old has. What the file
    // system has none of cannot differ.
    int TakeOver(const TOpenFile& Old);
    int Truncate(std::size_t Size);
    // Gives an unnamed file a name in the folder; one taken already is not replaced (EEXIST).
    int LinkAs(const TFolder& In, const std::filesystem::path& Name) const;
    // Closing is where a device may report a late write error.
    int Close();

    struct TSystemFile;
    const TSystemFile& System() const;

private:
    std::unique_ptr<TSystemFile> File;
};

// Where a name leads, through its links as the system follows them: the folder of the file at
// their end, opened, the file's name in it, and what is there; a regular file is open for
// reading. A link to a name not taken leads to that name.
struct TPlace {
    int Error = 0;
    std::filesystem::file_type Type = std::filesystem::file_type::not_found;
    std::unique_ptr<TFolder> Folder;
    std::filesystem::path Name;
    std::unique_ptr<TOpenFile> File;
};
// Creating: a link to a name not taken is followed to it (loading only looks).
TPlace PlaceOf(const std::filesystem::path& Path, bool Creating);

// Moves From in FromFolder to To in ToFolder in one step: over a file there (Over), or only
// where the name is free (else EEXIST).
int Rename(const TFolder& FromFolder, const std::filesystem::path& From, const TFolder& ToFolder,
           const std::filesystem::path& To, bool Over);

// Whether names in a folder of the user's own (MakeFolder) are out of others' reach, so that a
// file created there may have its final mode from the start.
bool FoldersArePrivate();

// The new content's file until it is complete: without a name where the system has such files,
// so that a save killed at any moment leaves nothing behind; else under a short fresh name, in a
// folder of its own where FoldersArePrivate, beside the target otherwise; removed on any failure.
// ForNewFile: it gets a new file's mode from the start, else it is readable by its owner only.
class TTemporary {
public:
    TTemporary(const TFolder& In, bool ForNewFile);
    ~TTemporary();
    TTemporary(const TTemporary&) = delete;
    TTemporary& operator=(const TTemporary&) = delete;

    int Error() const;
    TOpenFile& Content();
    // The complete file takes a name not taken in the folder; EEXIST if it is taken meanwhile.
    int TakeName(const std::filesystem::path& Name);
    // The complete file gets a name of its own and is closed, ready to take the target's place.
    int Ready();
    // It takes the target's place in one step.
    int Replace(const std::filesystem::path& Target);

private:
    const TFolder& Where() const;

    const TFolder& Folder;
    // The folder of its own, named as its one file is.
    std::unique_ptr<TFolder> Private;
    std::filesystem::path PrivateName;
    int Failed = 0;
    std::optional<TOpenFile> File;
    // The name in Private or in Folder, until it is the target's.
    std::filesystem::path Named;
};

inline constexpr std::size_t FreshLength = 8;
// A fresh name: Start, then eight characters of 0-9 and a-z; tried again under another when Use
// says it is taken (EEXIST). Use gives the error number of using a name.
int UseFreshName(std::string_view Start, std::filesystem::path& Name,
                 const std::function<int(const std::filesystem::path&)>& Use);
// Whether Name is Start and eight characters that UseFreshName makes.
bool IsFreshName(std::string_view Start, const std::filesystem::path& Name);
// Where the game's temporaries are named: beside the target, or their folder.
inline constexpr std::string_view TemporaryStart = ".wurmbahn-neu-";

// Why a folder's or the file's name in Path can be no name on this system, or 0.
int NameError(const std::filesystem::path& Path);
// Whether the user may write the file.
int WriteAccess(const TFolder& In, const std::filesystem::path& Name);
// The path from the root, with the system's own view of a relative one and of what ".." means;
// the path as it is if the system cannot tell.
std::filesystem::path Absolute(const std::filesystem::path& Path);

// The working folder before a relative path, "." and doubled separators left out, ".." kept:
// where a link leads is the system's to say, not the text's. The path as it is if it cannot tell.
std::filesystem::path WithWorkingFolder(const std::filesystem::path& Path);
// The C++ library's absolute path, without "." and "..", as Windows reads a path.
std::filesystem::path LibraryAbsolute(const std::filesystem::path& Path);
