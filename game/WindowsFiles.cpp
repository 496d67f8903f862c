/*
 * Opens, reads, writes, flushes and renames files through Windows' own calls and turns each
 * failure into one int: 0 for success, EEXIST for a name already taken, otherwise the negated
 * Windows code. WindowsReasonText takes such a negative number back apart and finds its German
 * text, or asks Windows for one. Paths pass through SystemPath before a call sees them, so long
 * ones work too. WindowsNameError judges a path by its text alone, without touching the disk, and
 * can report a reserved device name, which Windows would not refuse by itself.
 */
#include "WindowsFiles.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cwctype>
#include <utility>
#include <windows.h>

namespace fs = std::filesystem;

namespace {

// Application-defined codes have bit 29 set; Windows has none for a device's name, which it
// opens as the device.
constexpr unsigned long ReservedName = (1UL << 29) | 1;

// Longer paths only with the prefix that passes them to the file system unchanged, which takes
// them whole and with backslashes.
std::wstring SystemPath(const fs::path& Path) {
    // Behind the prefix Windows no longer resolves "..", "/" or a relative path, so that is done
    // here first: with C:\a as the current folder, b/../c.ack becomes C:\a\c.ack.
    std::wstring Whole = fs::absolute(Path).lexically_normal().make_preferred().wstring();
    // MAX_PATH is 260 and counts the closing null, so up to 259 characters go through as they are.
    // A path that has the prefix already must not get a second one.
    if (Whole.size() < MAX_PATH || Whole.starts_with(L"\\\\?\\")) {
        return Whole;
    }
    // A share loses one of its two leading backslashes to the prefix: \\server\x becomes
    // \\?\UNC\server\x, while C:\x becomes \\?\C:\x.
    return Whole.starts_with(L"\\\\") ? L"\\\\?\\UNC" + Whole.substr(1) : L"\\\\?\\" + Whole;
}

// Call this directly after the call that failed, since another Windows call in between may
// overwrite the thread's error code.
int LastError() {
    const DWORD Code = ::GetLastError();
    // Windows has two codes for a name that is taken; both become the one errno value, so callers
    // need a single comparison.
    return Code == ERROR_FILE_EXISTS || Code == ERROR_ALREADY_EXISTS ? EEXIST
                                                                     : FromWindowsError(Code);
}

// Converts in two passes: the first only measures, the second fills the string.
std::string Utf8(const std::wstring& Text) {
    const int Size = ::WideCharToMultiByte(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()),
                                           nullptr, 0, nullptr, nullptr);
    // The length passed in is explicit, so Size counts no closing null. Empty text or a failed
    // conversion gives 0 and so an empty string.
    std::string Result(static_cast<std::size_t>(std::max(Size, 0)), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), Result.data(),
                          Size, nullptr, nullptr);
    return Result;
}

// Windows allocates the message itself, so it must be copied before LocalFree releases it.
std::string SystemText(DWORD Code) {
    wchar_t* Buffer = nullptr;
    const DWORD Size = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, Code, 0, reinterpret_cast<wchar_t*>(&Buffer), 0, nullptr);
    std::wstring Text(Buffer, Size);
    ::LocalFree(Buffer);
    // System messages end in a full stop and a line break; the reasons in the German table have
    // neither.
    while (!Text.empty() && (Text.back() == L'\n' || Text.back() == L'\r' || Text.back() == L'.')) {
        Text.pop_back();
    }
    // A code without a message leaves the text empty, and the number is shown instead, such as
    // "Windows-Fehler 12345".
    return Text.empty() ? "Windows-Fehler " + std::to_string(Code) : Utf8(Text);
}

// Takes the name by value because it is cut and put in upper case: "nul .ack" becomes "nul ", then
// "nul", then "NUL", and matches.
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
    // Only the digits 1 to 9 count, and only as the fourth and last character: COM1 is a device,
    // while COM0 and COM10 are not.
    return Name.size() == 4 && (Name.starts_with(L"COM") || Name.starts_with(L"LPT")) &&
           Name[3] >= L'1' && Name[3] <= L'9';
}

} // namespace

// The minus sign keeps Windows' codes apart from errno values, which are positive:
// ERROR_ACCESS_DENIED, 5, becomes -5 and cannot be taken for errno 5.
int FromWindowsError(unsigned long Code) {
    return -static_cast<int>(Code);
}

std::string WindowsReasonText(int Error) {
    static constexpr std::array<std::pair<unsigned long, const char*>, 16> German{{
        {ERROR_FILE_NOT_FOUND, "Das System kann die angegebene Datei nicht finden"},
        {ERROR_PATH_NOT_FOUND, "Das System kann den angegebenen Pfad nicht finden"},
        {ERROR_ACCESS_DENIED, "Zugriff verweigert"},
        {ERROR_WRITE_PROTECT, "Der Datenträger ist schreibgeschützt"},
        {ERROR_NOT_READY, "Das Gerät ist nicht bereit"},
        {ERROR_SHARING_VIOLATION, "Der Prozess kann nicht auf die Datei zugreifen, da sie von "
                                  "einem anderen Prozess verwendet wird"},
        {ERROR_LOCK_VIOLATION, "Der Prozess kann nicht auf die Datei zugreifen, da ein anderer "
                               "Prozess einen Teil der Datei gesperrt hat"},
        {ERROR_HANDLE_DISK_FULL, "Der Datenträger ist voll"},
        {ERROR_DISK_FULL, "Auf dem Datenträger ist nicht genügend Speicherplatz vorhanden"},
        {ERROR_INVALID_NAME, "Die Syntax für den Dateinamen, Verzeichnisnamen oder die "
                             "Datenträgerbezeichnung ist falsch"},
        {ERROR_BAD_PATHNAME, "Der angegebene Pfad ist ungültig"},
        {ERROR_FILENAME_EXCED_RANGE, "Der Dateiname oder die Erweiterung ist zu lang"},
        {ERROR_DIRECTORY, "Der Verzeichnisname ist ungültig"},
        {ERROR_CANT_RESOLVE_FILENAME, "Der Name der Datei kann vom System nicht aufgelöst werden"},
        {ERROR_CANT_ACCESS_FILE, "Auf die Datei kann nicht zugegriffen werden"},
        {ReservedName, "Der Name ist unter Windows einem Gerät vorbehalten"},
    }};
    // Undoes FromWindowsError, so -5 looks up code 5 and finds "Zugriff verweigert". A positive
    // errno value must not be passed in.
    const auto Code = static_cast<unsigned long>(-Error);
    for (const auto& [Known, Text] : German) {
        if (Known == Code) {
            return Text;
        }
    }
    return SystemText(Code);
}

int WindowsNameError(const fs::path& Path) {
    // relative_path leaves out the root, so the colon of C: is not taken for a forbidden
    // character.
    for (const fs::path& Part : Path.relative_path()) {
        const std::wstring Name = Part.wstring();
        // These two are steps through folders, not names, and pass unchecked.
        if (Name == L"." || Name == L"..") {
            continue;
        }
        if (std::ranges::any_of(Name, [](wchar_t C) {
                return C < 32 || std::wstring_view(L"<>:\"|?*").find(C) != std::wstring_view::npos;
            })) {
            return FromWindowsError(ERROR_INVALID_NAME);
        }
        if (IsDeviceName(Name)) {
            return FromWindowsError(ReservedName);
        }
        // Windows' file systems take up to 255 UTF-16 units a name.
        if (Name.size() > 255) {
            return FromWindowsError(ERROR_FILENAME_EXCED_RANGE);
        }
    }
    return 0;
}

// Names that differ only in case are one file's: the file replaced keeps the name it has.
int RenameOver(const fs::path& From, const fs::path& To) {
    fs::path Target = To;
    WIN32_FIND_DATAW Found{};
    const HANDLE Search = ::FindFirstFileW(SystemPath(To).c_str(), &Found);
    if (Search != INVALID_HANDLE_VALUE) {
        ::FindClose(Search);
        // With Feld.ACK on disk and feld.ack asked for, the target becomes Feld.ACK. If nothing is
        // found, Target stays as the caller wrote it.
        Target.replace_filename(Found.cFileName);
    }
    return ::MoveFileExW(SystemPath(From).c_str(), SystemPath(Target).c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? 0
               : LastError();
}

// Readers let others read and write on; a writer lets them read.
TWindowsFile::TWindowsFile(const fs::path& Path, bool Write, bool New)
    : Handle(::CreateFileW(
          SystemPath(Path).c_str(), Write ? GENERIC_WRITE : GENERIC_READ,
          Write ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
          New ? CREATE_NEW : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)),
      OpenError(Handle == INVALID_HANDLE_VALUE ? LastError() : 0) {}

// An error from closing is lost here, so a writer that needs to know of it must call Close itself
// first.
TWindowsFile::~TWindowsFile() {
    Close();
}

// Tells a file on disk from a console, a pipe or a device.
bool TWindowsFile::IsRegular() const {
    return ::GetFileType(Handle) == FILE_TYPE_DISK;
}

int TWindowsFile::Read(char* Data, std::size_t Size, std::size_t& Count) {
    DWORD Done = 0;
    // Windows takes a 32-bit count, so a larger Size is cut and Count may be smaller than asked;
    // the caller has to go on from there.
    const BOOL Read = ::ReadFile(
        Handle, Data, static_cast<DWORD>(std::min<std::size_t>(Size, MAXDWORD)), &Done, nullptr);
    Count = Done;
    // The end of the file is no error: the result is 0 and Count tells how much was read.
    return Read || ::GetLastError() == ERROR_HANDLE_EOF ? 0 : LastError();
}

int TWindowsFile::Write(const char* Data, std::size_t Size, std::size_t& Count) {
    DWORD Done = 0;
    const BOOL Written = ::WriteFile(
        Handle, Data, static_cast<DWORD>(std::min<std::size_t>(Size, MAXDWORD)), &Done, nullptr);
    Count = Done;
    return Written ? 0 : LastError();
}

int TWindowsFile::SyncToDisk() {
    return ::FlushFileBuffers(Handle) ? 0 : LastError();
}

int TWindowsFile::Close() {
    if (Handle == INVALID_HANDLE_VALUE) {
        return 0;
    }
    // The handle is marked invalid before the result is known, so a second Close, or the
    // destructor's, does nothing and returns 0.
    return ::CloseHandle(std::exchange(Handle, INVALID_HANDLE_VALUE)) ? 0 : LastError();
}
