// Field files through Windows' own calls, in UTF-16 names: Qt's file access keeps no error
// code. A save replaces the old file in one step under the name it has.

#include "FileSystem.h"
#include "Reasons.h"

#include <QFileInfo>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cwctype>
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

} // namespace

// Readers let others read and write on; a writer lets them read. A file created anew is a
// temporary or a copy, hidden until it takes a file's place.
struct TOpenFile::TSystemFile {
    TSystemFile(const fs::path& Path, EOpen How) {
        if (How == EOpen::Unnamed) {
            OpenError = EOPNOTSUPP;
            return;
        }
        const bool Write = How != EOpen::Read;
        Handle = ::CreateFileW(SystemPath(Path).c_str(), Write ? GENERIC_WRITE : GENERIC_READ,
                               Write ? FILE_SHARE_READ
                                     : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, How == EOpen::New ? CREATE_NEW : OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        OpenError = Handle == INVALID_HANDLE_VALUE ? LastError() : 0;
    }

    HANDLE Handle = INVALID_HANDLE_VALUE;
    int OpenError = 0;
};

TOpenFile::TOpenFile(const fs::path& Path, EOpen How)
    : File(std::make_unique<TSystemFile>(Path, How)) {}

TOpenFile::~TOpenFile() {
    Close();
}

int TOpenFile::Error() const {
    return File->OpenError;
}

bool TOpenFile::IsRegular() const {
    return ::GetFileType(File->Handle) == FILE_TYPE_DISK;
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

int TOpenFile::SyncToDisk() {
    return ::FlushFileBuffers(File->Handle) ? 0 : LastError();
}

// A file takes who may use it from its folder.
int TOpenFile::SetMode(fs::perms) {
    return 0;
}

// Replacing keeps the old file's attributes, access lists and streams.
int TOpenFile::TakeOver(const fs::path&) {
    return 0;
}

int TOpenFile::Truncate(std::size_t Size) {
    LARGE_INTEGER At{};
    At.QuadPart = static_cast<LONGLONG>(Size);
    return ::SetFilePointerEx(File->Handle, At, nullptr, FILE_BEGIN) && ::SetEndOfFile(File->Handle)
               ? 0
               : LastError();
}

int TOpenFile::LinkAs(const fs::path&) const {
    return EOPNOTSUPP;
}

int TOpenFile::Close() {
    if (File->Handle == INVALID_HANDLE_VALUE) {
        return 0;
    }
    return ::CloseHandle(std::exchange(File->Handle, INVALID_HANDLE_VALUE)) ? 0 : LastError();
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
int RenameOver(const fs::path& From, const fs::path& To) {
    fs::path Target = To;
    WIN32_FIND_DATAW Found{};
    const HANDLE Search = ::FindFirstFileW(SystemPath(To).c_str(), &Found);
    if (Search == INVALID_HANDLE_VALUE) {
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

int WriteAccess(const fs::path& Path) {
    return QFileInfo(Path).isWritable() ? 0 : EACCES;
}

// RenameOver writes the rename through to the disk before it returns.
int SyncFolder(const fs::path&) {
    return 0;
}

// Files in the user's folders are the user's; Windows' access lists decide the rest.
bool IsOwnRegularFile(const fs::path& Path) {
    const DWORD Attributes = ::GetFileAttributesW(SystemPath(Path).c_str());
    return Attributes != INVALID_FILE_ATTRIBUTES &&
           (Attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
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

// Unused: a file takes who may use it from its folder.
fs::perms NewFileMode() {
    return fs::perms::none;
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
