// Field files through Windows' own calls, in UTF-16 names: Qt's file access keeps no error
// code. A save replaces the old file in one step under the name it has.

#include "FileSystem.h"
#include "Reasons.h"

#include <QFileInfo>
#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cwctype>
#include <string>
#include <system_error>
#include <utility>
#include <windows.h>

namespace fs = std::filesystem;

namespace {

// Longer paths only with the prefix that passes them to the file system unchanged, which takes
// them whole and with backslashes.
std::wstring SystemPath(const fs::path& Path) {
    std::wstring Whole = Absolute(Path).make_preferred().wstring();
    if (Whole.size() < MAX_PATH || Whole.starts_with(L"\\\\?\\")) {
        return Whole;
    }
    return Whole.starts_with(L"\\\\") ? L"\\\\?\\UNC" + Whole.substr(1) : L"\\\\?\\" + Whole;
}

int LastError() {
    return FromWindowsError(::GetLastError());
}

bool IsDeviceName(std::wstring Name) {
    // The device's name stays one with any extension and with spaces before it.
    Name = Name.substr(0, Name.find(L'.'));
    while (!Name.empty() && Name.back() == L' ') {
        Name.pop_back();
    }
    std::ranges::transform(Name, Name.begin(), [](wchar_t C) { return std::towupper(C); });
    static const std::array<std::wstring, 4> Plain{L"CON", L"PRN", L"AUX", L"NUL"};
    if (std::ranges::find(Plain, Name) != Plain.end()) {
        return true;
    }
    return Name.size() == 4 && (Name.starts_with(L"COM") || Name.starts_with(L"LPT")) &&
           Name[3] >= L'1' && Name[3] <= L'9';
}

fs::path In(const TFolder& Folder, const fs::path& Name) {
    return Folder.Path().empty() ? Name : Folder.Path() / Name;
}

// Why Path is no folder, or 0; a file where a folder should be is a path not found, as Windows
// says when it opens a file below one.
int FolderError(const fs::path& Path) {
    const DWORD Attributes = ::GetFileAttributesW(SystemPath(Path.empty() ? "." : Path).c_str());
    if (Attributes == INVALID_FILE_ATTRIBUTES) {
        return LastError();
    }
    return (Attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 0
                                                        : FromWindowsError(ERROR_PATH_NOT_FOUND);
}

std::chrono::system_clock::time_point TimeOf(const FILETIME& Time) {
    // 100-nanosecond steps since 1601.
    constexpr std::uint64_t From1601To1970 = 116444736000000000ULL;
    const std::uint64_t Steps =
        (static_cast<std::uint64_t>(Time.dwHighDateTime) << 32U) | Time.dwLowDateTime;
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::nanoseconds((Steps - From1601To1970) * 100)));
}

} // namespace

struct TFolder::TSystemFolder {
    int OpenError = 0;
};

TFolder::TFolder(const fs::path& Path)
    : Where(Path), Opened(std::make_unique<TSystemFolder>(TSystemFolder{FolderError(Path)})) {}

TFolder::TFolder(const TFolder& Parent, const fs::path& Name)
    : Where(In(Parent, Name)),
      Opened(std::make_unique<TSystemFolder>(TSystemFolder{FolderError(Where)})) {}

TFolder::~TFolder() = default;

int TFolder::Error() const {
    return Opened->OpenError;
}

// Files in the user's folders are the user's; Windows' access lists decide the rest.
TEntry TFolder::Look(const fs::path& Name) const {
    WIN32_FILE_ATTRIBUTE_DATA Data{};
    if (!::GetFileAttributesExW(SystemPath(In(*this, Name)).c_str(), GetFileExInfoStandard,
                                &Data)) {
        return {};
    }
    const fs::file_type Type =
        (Data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? fs::file_type::symlink
        : (Data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0   ? fs::file_type::directory
                                                                    : fs::file_type::regular;
    return {Type, true, TimeOf(Data.ftLastWriteTime)};
}

int TFolder::MakeFolder(const fs::path& Name) const {
    return ::CreateDirectoryW(SystemPath(In(*this, Name)).c_str(), nullptr) ? 0 : LastError();
}

int TFolder::Remove(const fs::path& Name, bool Folder) const {
    const std::wstring Path = SystemPath(In(*this, Name));
    return (Folder ? ::RemoveDirectoryW(Path.c_str()) : ::DeleteFileW(Path.c_str())) ? 0
                                                                                     : LastError();
}

// Rename writes the rename through to the disk before it returns.
int TFolder::Sync() const {
    return 0;
}

// Readers let others read and write on; a writer lets them read. A file created anew is a
// temporary, hidden until it takes a file's place, or a copy of an old content, hidden as long as
// it lives. A look opens the file for nothing but telling which it is.
struct TOpenFile::TSystemFile {
    TSystemFile(const fs::path& Path, EOpen How) {
        if (How == EOpen::Unnamed) {
            OpenError = EOPNOTSUPP;
            return;
        }
        const bool Write = How == EOpen::InPlace || How == EOpen::New;
        const DWORD Access = How == EOpen::Look ? 0 : Write ? GENERIC_WRITE : GENERIC_READ;
        Handle = ::CreateFileW(
            SystemPath(Path).c_str(), Access,
            Write ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
            nullptr, How == EOpen::New ? CREATE_NEW : OPEN_EXISTING,
            How == EOpen::New ? FILE_ATTRIBUTE_HIDDEN : FILE_ATTRIBUTE_NORMAL, nullptr);
        OpenError = Handle == INVALID_HANDLE_VALUE ? LastError() : 0;
    }

    HANDLE Handle = INVALID_HANDLE_VALUE;
    int OpenError = 0;
};

namespace {

bool InformationOf(HANDLE Handle, BY_HANDLE_FILE_INFORMATION& Information) {
    return Handle != INVALID_HANDLE_VALUE && ::GetFileInformationByHandle(Handle, &Information);
}

} // namespace

// Windows takes who may use a new file from its folder.
TOpenFile::TOpenFile(const TFolder& Folder, const fs::path& Name, EOpen How, fs::perms)
    : File(std::make_unique<TSystemFile>(In(Folder, Name), How)) {}

TOpenFile::~TOpenFile() {
    Close();
}

int TOpenFile::Error() const {
    return File->OpenError;
}

bool TOpenFile::IsRegular() const {
    return ::GetFileType(File->Handle) == FILE_TYPE_DISK;
}

bool TOpenFile::SameFile(const TOpenFile& Other) const {
    BY_HANDLE_FILE_INFORMATION This{};
    BY_HANDLE_FILE_INFORMATION That{};
    return InformationOf(File->Handle, This) && InformationOf(Other.File->Handle, That) &&
           This.dwVolumeSerialNumber == That.dwVolumeSerialNumber &&
           This.nFileIndexHigh == That.nFileIndexHigh && This.nFileIndexLow == That.nFileIndexLow;
}

std::string TOpenFile::Identity() const {
    BY_HANDLE_FILE_INFORMATION Information{};
    if (!InformationOf(File->Handle, Information)) {
        return {};
    }
    const std::uint64_t Index =
        (static_cast<std::uint64_t>(Information.nFileIndexHigh) << 32U) | Information.nFileIndexLow;
    return std::to_string(Information.dwVolumeSerialNumber) + "-" + std::to_string(Index);
}

TTransfer TOpenFile::Read(char* Data, std::size_t Size) {
    DWORD Done = 0;
    const BOOL Read =
        ::ReadFile(File->Handle, Data, static_cast<DWORD>(std::min<std::size_t>(Size, MAXDWORD)),
                   &Done, nullptr);
    return {Done, Read || ::GetLastError() == ERROR_HANDLE_EOF ? 0 : LastError()};
}

TTransfer TOpenFile::Write(const char* Data, std::size_t Size) {
    DWORD Done = 0;
    const BOOL Written =
        ::WriteFile(File->Handle, Data, static_cast<DWORD>(std::min<std::size_t>(Size, MAXDWORD)),
                    &Done, nullptr);
    return {Done, Written ? 0 : LastError()};
}

int TOpenFile::Rewind() {
    return ::SetFilePointerEx(File->Handle, LARGE_INTEGER{}, nullptr, FILE_BEGIN) ? 0 : LastError();
}

int TOpenFile::SyncToDisk() {
    return ::FlushFileBuffers(File->Handle) ? 0 : LastError();
}

// Replacing keeps the old file's attributes, access lists and streams.
int TOpenFile::TakeOver(const TOpenFile&) {
    return 0;
}

int TOpenFile::Truncate(std::size_t Size) {
    LARGE_INTEGER At{};
    At.QuadPart = static_cast<LONGLONG>(Size);
    return ::SetFilePointerEx(File->Handle, At, nullptr, FILE_BEGIN) && ::SetEndOfFile(File->Handle)
               ? 0
               : LastError();
}

int TOpenFile::LinkAs(const TFolder&, const fs::path&) const {
    return EOPNOTSUPP;
}

int TOpenFile::Close() {
    if (File->Handle == INVALID_HANDLE_VALUE) {
        return 0;
    }
    return ::CloseHandle(std::exchange(File->Handle, INVALID_HANDLE_VALUE)) ? 0 : LastError();
}

// The name as given: links on Windows are rare, and Windows follows them when it opens a file.
TPlace PlaceOf(const fs::path& Path, bool) {
    TPlace Place;
    std::error_code Error;
    const fs::file_status Status = fs::status(Path, Error);
    Place.Type = Status.type();
    if (Place.Type != fs::file_type::not_found && Error) {
        const std::error_condition Condition = Error.default_error_condition();
        Place.Error = Condition.category() == std::generic_category()
                          ? Condition.value()
                          : FromWindowsError(static_cast<unsigned long>(Error.value()));
        return Place;
    }
    if (Place.Type == fs::file_type::directory) {
        return Place;
    }
    Place.Folder = std::make_unique<TFolder>(Path.has_parent_path() ? Path.parent_path() : "");
    Place.Name = Path.filename();
    if ((Place.Error = Place.Folder->Error()) == 0 && Place.Type == fs::file_type::regular) {
        Place.File = std::make_unique<TOpenFile>(*Place.Folder, Place.Name, EOpen::Read);
        Place.Error = Place.File->Error();
    }
    return Place;
}

bool FoldersArePrivate() {
    return false;
}

// A character such as ':' or '?', a device's name such as CON or nul.ack, more than 255
// characters.
int NameError(const fs::path& Path) {
    for (const fs::path& Part : Path.relative_path()) {
        const std::wstring Name = Part.wstring();
        if (Name == L"." || Name == L"..") {
            continue;
        }
        if (std::ranges::any_of(Name, [](wchar_t C) {
                return C < 32 || std::wstring_view(L"<>:\"|?*").find(C) != std::wstring_view::npos;
            })) {
            return FromWindowsError(ERROR_INVALID_NAME);
        }
        if (IsDeviceName(Name)) {
            return FromWindowsError(WindowsReservedName);
        }
        // Windows' file systems take up to 255 UTF-16 units a name.
        if (Name.size() > 255) {
            return FromWindowsError(ERROR_FILENAME_EXCED_RANGE);
        }
    }
    return 0;
}

// Names that differ only in case are one file's: the file replaced keeps the name it has. An old
// file is replaced with what it is for everyone, its attributes among it; a new one takes the
// name and shows.
int Rename(const TFolder& FromFolder, const fs::path& FromName, const TFolder& ToFolder,
           const fs::path& ToName, bool Over) {
    const fs::path From = In(FromFolder, FromName);
    fs::path Target = In(ToFolder, ToName);
    WIN32_FIND_DATAW Found{};
    const HANDLE Search = ::FindFirstFileW(SystemPath(Target).c_str(), &Found);
    if (Search == INVALID_HANDLE_VALUE || !Over) {
        if (Search != INVALID_HANDLE_VALUE) {
            ::FindClose(Search);
        }
        return ::MoveFileExW(SystemPath(From).c_str(), SystemPath(Target).c_str(),
                             MOVEFILE_WRITE_THROUGH) &&
                       ::SetFileAttributesW(SystemPath(Target).c_str(), FILE_ATTRIBUTE_NORMAL)
                   ? 0
                   : LastError();
    }
    ::FindClose(Search);
    Target.replace_filename(Found.cFileName);
    // A file that another program holds without leave to delete it cannot be replaced; asked
    // first, since a failed ReplaceFileW may leave a file of its own behind.
    const HANDLE Probe = ::CreateFileW(SystemPath(Target).c_str(), DELETE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (Probe == INVALID_HANDLE_VALUE) {
        return LastError();
    }
    ::CloseHandle(Probe);
    if (!::ReplaceFileW(SystemPath(Target).c_str(), SystemPath(From).c_str(), nullptr,
                        REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
        return LastError();
    }
    const DWORD Kept = Found.dwFileAttributes & ~FILE_ATTRIBUTE_DIRECTORY;
    return ::SetFileAttributesW(SystemPath(Target).c_str(),
                                Kept == 0 ? FILE_ATTRIBUTE_NORMAL : Kept)
               ? 0
               : LastError();
}

int WriteAccess(const TFolder& Folder, const fs::path& Name) {
    return QFileInfo(In(Folder, Name)).isWritable() ? 0 : EACCES;
}

// A network name (\\server\share\...) goes through Windows' own view, which keeps it whole where
// the C++ library takes it for a path on the current drive; no other name does, since Windows'
// view takes a device's name such as CON for the device.
fs::path Absolute(const fs::path& Path) {
    const std::wstring Given = Path.wstring();
    const auto Separator = [](wchar_t C) {
        return C == L'\\' || C == L'/';
    };
    if (Given.size() >= 2 && Separator(Given[0]) && Separator(Given[1])) {
        const DWORD Size = ::GetFullPathNameW(Given.c_str(), 0, nullptr, nullptr);
        std::wstring Full(Size, L'\0');
        const DWORD Written = ::GetFullPathNameW(Given.c_str(), Size, Full.data(), nullptr);
        if (Size == 0 || Written == 0 || Written >= Size) {
            return Path;
        }
        Full.resize(Written);
        return fs::path(Full);
    }
    return LibraryAbsolute(Path);
}

fs::path PathOf(const std::string& Name) {
    return fs::path(std::u8string(Name.begin(), Name.end()));
}

std::string TextOf(const fs::path& Path) {
    const std::u8string Text = Path.u8string();
    return std::string(Text.begin(), Text.end());
}

const char* NameSeparators() {
    return "\\/:";
}
