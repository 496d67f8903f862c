#include "FieldFiles.h"

#include <QRandomGenerator>
#include <QString>
#include <QtGlobal>
#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <istream>
#include <optional>
#include <ostream>
#include <sstream>
#include <system_error>
#include <utility>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif
#ifdef WURMBAHN_POSIX_FILE_IO
#include <fcntl.h>
#include <unistd.h>
#ifdef O_TMPFILE
// Linux: the new content is written into a file without a name until it is complete.
#define WURMBAHN_UNNAMED_FILES
#endif
#elif defined(_WIN32)
#include "WindowsFiles.h"

#include <QFileInfo>
#else
#include <QFile>
#include <QFileInfo>
#endif

namespace fs = std::filesystem;

namespace {

constexpr std::size_t CellBytes = 4;

// A name is worked with in the system's own bytes, so that one that is no valid UTF-8 is a name
// like any other; on Windows the game's UTF-8 becomes the system's UTF-16.
fs::path PathOf(const std::string& Name) {
#ifdef _WIN32
    return fs::path(std::u8string(Name.begin(), Name.end()));
#else
    return fs::path(Name);
#endif
}

std::string TextOf(const fs::path& Path) {
#ifdef _WIN32
    const std::u8string Text = Path.u8string();
    return std::string(Text.begin(), Text.end());
#else
    return Path.native();
#endif
}

// Absolute and cleaned: no "." or "..", no separator at the end.
std::string FullPath(const std::string& FileName) {
    std::error_code Error;
    const fs::path Absolute = fs::absolute(PathOf(FileName), Error);
    fs::path Full = (Error ? PathOf(FileName) : Absolute).lexically_normal();
    if (!Full.has_filename() && Full.has_relative_path()) {
        Full = Full.parent_path();
    }
    return TextOf(Full);
}

int ErrorNumber(const std::error_code& Error) {
    return Error.default_error_condition().value();
}

enum class EFailure { Create, Write, Open, Read };

// Saving names the path in quotes, loading without.
EFileError FileError(EFailure What, const std::string& FileName, const std::string& Reason) {
    static constexpr std::array<const char*, 4> Verbs{"erstellt", "geschrieben", "geöffnet",
                                                      "gelesen"};
    const std::string Path = FullPath(FileName);
    const bool Saving = What == EFailure::Create || What == EFailure::Write;
    return EFileError("Datei " + (Saving ? '"' + Path + '"' : Path) + " kann nicht " +
                      Verbs[static_cast<std::size_t>(What)] + " werden. " + Reason);
}

// Throws for a failed call, Failed being its error number.
void Check(int Failed, EFailure What, const std::string& FileName) {
    if (Failed != 0) {
        throw FileError(What, FileName, ReasonText(Failed));
    }
}

// The system has a reason text for a folder; for a FIFO, a device or a socket it has none.
constexpr const char* NotRegular = "Keine reguläre Datei";

// A byte count, or the error number of a failed call.
struct TTransfer {
    std::size_t Count = 0;
    int Error = 0;
};

enum class EOpen { Read, InPlace, New };

#ifdef WURMBAHN_POSIX_FILE_IO
// Descriptors opened without waiting, so a FIFO or a device never blocks the game, and the open
// file's own type is checked. A file created anew is readable by its owner only until SetMode.
class TOpenFile {
public:
    TOpenFile(const fs::path& Path, EOpen How) : TOpenFile(Path, Flags(How)) {}
    TOpenFile(const fs::path& Path, int Flags)
        : Fd(::open(Path.c_str(), Flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600)),
          OpenError(Fd < 0 ? errno : 0) {}
    ~TOpenFile() { Close(); }
    TOpenFile(const TOpenFile&) = delete;
    TOpenFile& operator=(const TOpenFile&) = delete;

    int Error() const { return OpenError; }
    bool IsRegular() const {
        struct stat Info {};
        return ::fstat(Fd, &Info) == 0 && S_ISREG(Info.st_mode);
    }
    TTransfer Read(char* Data, std::size_t Size) { return Result(::read(Fd, Data, Size)); }
    TTransfer Write(const char* Data, std::size_t Size) { return Result(::write(Fd, Data, Size)); }
    int SyncToDisk() { return ::fsync(Fd) == 0 ? 0 : errno; }
    int SetMode(fs::perms Mode) { return ::fchmod(Fd, static_cast<mode_t>(Mode)) == 0 ? 0 : errno; }
#ifdef WURMBAHN_UNNAMED_FILES
    // Gives the unnamed file a name; without /proc, a process with the privilege for it can link
    // the descriptor itself.
    int LinkAs(const fs::path& Name) const {
        const std::string Open = "/proc/self/fd/" + std::to_string(Fd);
        if (::linkat(AT_FDCWD, Open.c_str(), AT_FDCWD, Name.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
            (errno == ENOENT && ::linkat(Fd, "", AT_FDCWD, Name.c_str(), AT_EMPTY_PATH) == 0)) {
            return 0;
        }
        return errno;
    }
#endif
    // Closing is where a device may report a late write error.
    int Close() {
        return Fd < 0 || ::close(std::exchange(Fd, -1)) == 0 ? 0 : errno;
    }

private:
    static int Flags(EOpen How) {
        constexpr std::array<int, 3> ByUse{O_RDONLY, O_WRONLY, O_WRONLY | O_CREAT | O_EXCL};
        return ByUse[static_cast<std::size_t>(How)];
    }
    static TTransfer Result(ssize_t Count) {
        return Count < 0 ? TTransfer{0, errno} : TTransfer{static_cast<std::size_t>(Count), 0};
    }

    int Fd;
    int OpenError;
};

// Any bytes but '/' and NUL make a name.
int NameError(const fs::path&) {
    return 0;
}

int WriteAccess(const fs::path& Path) {
    return ::access(Path.c_str(), W_OK) == 0 ? 0 : errno;
}

// A rename is kept over a power cut only once its folder is on the disk too. A folder that cannot
// be opened for reading is not synced (the file is in place all the same); a file system that
// cannot sync folders says EINVAL.
int SyncFolder(const fs::path& Folder) {
    const int Fd = ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (Fd < 0) {
        return 0;
    }
    const int Error = ::fsync(Fd) == 0 || errno == EINVAL ? 0 : errno;
    ::close(Fd);
    return Error;
}
#elif defined(_WIN32)
// Windows' own calls: Qt's file access keeps no error code.
class TOpenFile : public TWindowsFile {
public:
    TOpenFile(const fs::path& Path, EOpen How)
        : TWindowsFile(Path, How != EOpen::Read, How == EOpen::New) {}
    TTransfer Read(char* Data, std::size_t Size) {
        TTransfer Step;
        Step.Error = TWindowsFile::Read(Data, Size, Step.Count);
        return Step;
    }
    TTransfer Write(const char* Data, std::size_t Size) {
        TTransfer Step;
        Step.Error = TWindowsFile::Write(Data, Size, Step.Count);
        return Step;
    }
    // A file takes who may use it from its folder.
    int SetMode(fs::perms) { return 0; }
};

int NameError(const fs::path& Path) {
    return WindowsNameError(Path);
}

// RenameOver writes the rename through to the disk before it returns.
int SyncFolder(const fs::path&) {
    return 0;
}
#else
// Qt names files in UTF-16: a name whose bytes are no valid UTF-8 would come out as another.
int NameError(const fs::path& Path) {
    return QFile(Path).filesystemFileName() == Path ? 0 : EILSEQ;
}

// Qt's file access where the POSIX calls are missing or not wanted. A FIFO is opened as Qt opens
// it, which waits for a reader. Qt leaves the system's errno behind where the system has one.
class TOpenFile {
public:
    TOpenFile(const fs::path& Path, EOpen How) : File(Path), OpenError(NameError(Path)) {
        errno = 0;
        if (OpenError == 0 &&
            !(How == EOpen::New ? File.open(Mode(How), OwnerOnly) : File.open(Mode(How)))) {
            OpenError = LastError();
        }
    }
    int Error() const { return OpenError; }
    bool IsRegular() const { return !File.isSequential(); }
    TTransfer Read(char* Data, std::size_t Size) {
        errno = 0;
        return Result(File.read(Data, static_cast<qint64>(Size)));
    }
    TTransfer Write(const char* Data, std::size_t Size) {
        errno = 0;
        return Result(File.write(Data, static_cast<qint64>(Size)));
    }
    // Qt syncs a file to the disk only inside QSaveFile, whose temporary names are too long for
    // the longest file names; unbuffered, nothing is held back here.
    int SyncToDisk() { return 0; }
    int SetMode(fs::perms Mode) {
        std::error_code Error;
        fs::permissions(File.filesystemFileName(), Mode, Error);
        return ErrorNumber(Error);
    }
    int Close() {
        errno = 0;
        File.close();
        return File.error() == QFileDevice::NoError ? 0 : LastError();
    }

private:
    static constexpr QFileDevice::Permissions OwnerOnly{QFileDevice::ReadOwner |
                                                        QFileDevice::WriteOwner};

    static QIODevice::OpenMode Mode(EOpen How) {
        const std::array<QIODevice::OpenMode, 3> ByUse{
            QIODevice::ReadOnly, QIODevice::WriteOnly | QIODevice::ExistingOnly,
            QIODevice::WriteOnly | QIODevice::NewOnly};
        return ByUse[static_cast<std::size_t>(How)] | QIODevice::Unbuffered;
    }
    // A failure without a system error is still one of input or output.
    static int LastError() { return errno != 0 ? errno : EIO; }
    static TTransfer Result(qint64 Count) {
        return Count < 0 ? TTransfer{0, LastError()}
                         : TTransfer{static_cast<std::size_t>(Count), 0};
    }

    QFile File;
    int OpenError;
};

// Qt has no way to sync a folder.
int SyncFolder(const fs::path&) {
    return 0;
}
#endif

#ifndef WURMBAHN_POSIX_FILE_IO
int WriteAccess(const fs::path& Path) {
    return QFileInfo(Path).isWritable() ? 0 : EACCES;
}
#endif

#ifndef _WIN32
int RenameOver(const fs::path& From, const fs::path& To) {
    std::error_code Error;
    fs::rename(From, To, Error);
    return ErrorNumber(Error);
}
#endif

// Goes on after a short count or an interruption until all bytes are written.
void WriteAll(TOpenFile& File, const std::string& Bytes, const std::string& FileName) {
    std::size_t Written = 0;
    while (Written < Bytes.size()) {
        const TTransfer Step = File.Write(Bytes.data() + Written, Bytes.size() - Written);
        if (Step.Error != EINTR) {
            Check(Step.Error != 0 || Step.Count > 0 ? Step.Error : EIO, EFailure::Write, FileName);
            Written += Step.Count;
        }
    }
}

// Goes on after a short count or an interruption until Wanted bytes are read or the file ends.
std::string ReadUpTo(TOpenFile& File, std::size_t Wanted, const std::string& FileName) {
    std::string Bytes(Wanted, '\0');
    std::size_t Filled = 0;
    while (Filled < Wanted) {
        const TTransfer Step = File.Read(Bytes.data() + Filled, Wanted - Filled);
        if (Step.Error != EINTR) {
            Check(Step.Error, EFailure::Read, FileName);
            if (Step.Count == 0) {
                break;
            }
            Filled += Step.Count;
        }
    }
    Bytes.resize(Filled);
    return Bytes;
}

// What is under a name, following links as opening does; Error is why it could not be looked at.
struct TLook {
    fs::file_type Type;
    fs::perms Permissions;
    int Error;
};

TLook Look(const std::string& FileName) {
    std::error_code Error;
    const fs::file_status Status = fs::status(PathOf(FileName), Error);
    return {Status.type(), Status.permissions(), ErrorNumber(Error)};
}

std::size_t FieldByteCount(const TAcker& Field) {
    return static_cast<std::size_t>(Field.xCount()) * static_cast<std::size_t>(Field.yCount()) *
           CellBytes;
}

std::string FieldFileBytes(const TAcker& Field) {
    std::ostringstream Out;
    WriteField(Field, Out);
    return std::move(Out).str();
}

// The file a chain of links ends at, which a save replaces so that the links stay.
fs::path LinkTarget(fs::path Path) {
    std::error_code Error;
    for (int Depth = 0; Depth < 40 && fs::is_symlink(Path, Error); ++Depth) {
        const fs::path Next = fs::read_symlink(Path, Error);
        if (Error) {
            break;
        }
        Path = Path.parent_path() / Next;
    }
    return Path;
}

fs::perms Umask() {
#ifdef Q_OS_LINUX
    // Read where the kernel shows it: setting it to read it would change it for every thread.
    std::ifstream Status("/proc/self/status");
    for (std::string Key; Status >> Key;) {
        unsigned Mask = 0;
        if (Key == "Umask:" && Status >> std::oct >> Mask) {
            return static_cast<fs::perms>(Mask);
        }
    }
#endif
#ifdef Q_OS_UNIX
    const mode_t Mask = ::umask(0);
    ::umask(Mask);
    return static_cast<fs::perms>(Mask);
#else
    return fs::perms::none;
#endif
}

// As any file created anew: 0666 without the umask.
fs::perms NewFileMode() {
    constexpr fs::perms ReadWrite = fs::perms::owner_read | fs::perms::owner_write |
                                    fs::perms::group_read | fs::perms::group_write |
                                    fs::perms::others_read | fs::perms::others_write;
    return ReadWrite & ~Umask();
}

// A short name beside the target (the target's own name may already be as long as names get),
// tried again under another when taken by chance. Use gives the error number of using a name.
template <typename TUse> int UseFreshName(const fs::path& Folder, fs::path& Name, TUse Use) {
    int Error = EEXIST;
    for (int Attempt = 0; Attempt < 10 && Error == EEXIST; ++Attempt) {
        const QString Suffix = QString::number(QRandomGenerator::global()->generate(), 36);
        Name = Folder / (".wurmbahn-" + Suffix.toStdString());
        Error = Use(Name);
    }
    return Error;
}

// The new content's file until it is complete. Without a name (Linux), a save killed at any moment
// leaves nothing behind; where the file system has no unnamed files, and elsewhere, it has a short
// name beside the target until it is renamed, and is removed on any failure.
class TTemporary {
public:
    explicit TTemporary(fs::path In) : Folder(std::move(In)) {
#ifdef WURMBAHN_UNNAMED_FILES
        File.emplace(Folder, O_TMPFILE | O_WRONLY);
        // An old kernel says EISDIR, a file system without unnamed files EOPNOTSUPP.
        if (File->Error() != EOPNOTSUPP && File->Error() != EISDIR) {
            return;
        }
#endif
        fs::path Name;
        if (UseFreshName(Folder, Name, [&](const fs::path& Try) {
                File.emplace(Try, EOpen::New);
                return File->Error();
            }) == 0) {
            Named = Name;
        }
    }
    ~TTemporary() {
        File->Close();
        if (!Named.empty()) {
            std::error_code Ignored;
            fs::remove(Named, Ignored);
        }
    }
    TTemporary(const TTemporary&) = delete;
    TTemporary& operator=(const TTemporary&) = delete;

    int Error() const {
        return File->Error();
    }
    TOpenFile& Content() {
        return *File;
    }

    // The complete file takes the target's place in one step.
    int Replace(const fs::path& Target) {
#ifdef WURMBAHN_UNNAMED_FILES
        if (Named.empty()) {
            fs::path Name;
            const int Linked =
                UseFreshName(Folder, Name, [&](const fs::path& Try) { return File->LinkAs(Try); });
            if (Linked != 0) {
                return Linked;
            }
            Named = Name;
        }
#endif
        if (const int Closed = File->Close(); Closed != 0) {
            return Closed;
        }
        const int Renamed = RenameOver(Named, Target);
        if (Renamed == 0) {
            Named.clear();
        }
        return Renamed;
    }

private:
    fs::path Folder;
    std::optional<TOpenFile> File;
    // Where the temporary has a name, until it is the target's.
    fs::path Named;
};

void ReplaceWhole(const std::string& FileName, const std::string& Bytes, const TLook& Old) {
    const bool Exists = Old.Type == fs::file_type::regular;
    if (Exists) {
        // Replacing a file the user may not write is refused, as writing it in place would be.
        Check(WriteAccess(PathOf(FileName)), EFailure::Create, FileName);
    }
    const fs::path Target = LinkTarget(PathOf(FileName));
    const fs::path Folder = Target.has_parent_path() ? Target.parent_path() : fs::path(".");
    TTemporary Temporary(Folder);
    Check(Temporary.Error(), EFailure::Create, FileName);
    WriteAll(Temporary.Content(), Bytes, FileName);
    Check(Temporary.Content().SyncToDisk(), EFailure::Write, FileName);
    // A replaced file keeps who may read, write and run it, but no set-user-ID, set-group-ID or
    // sticky bit: a file rewritten by the game must not run with its owner's rights.
    Check(Temporary.Content().SetMode(Exists ? Old.Permissions & fs::perms::all : NewFileMode()),
          EFailure::Write, FileName);
    Check(Temporary.Replace(Target), EFailure::Write, FileName);
    Check(SyncFolder(Folder), EFailure::Write, FileName);
}

// A device or a FIFO has no content to keep, and a temporary renamed over it would replace the
// node itself.
void WriteInPlace(const std::string& FileName, const std::string& Bytes) {
    TOpenFile File(PathOf(FileName), EOpen::InPlace);
    Check(File.Error(), EFailure::Create, FileName);
    WriteAll(File, Bytes, FileName);
    Check(File.Close(), EFailure::Write, FileName);
}

} // namespace

void WriteField(const TAcker& Field, std::ostream& Out) {
    std::string Bytes;
    Bytes.reserve(FieldByteCount(Field));
    for (std::int32_t x = 0; x < Field.xCount(); ++x) {
        for (std::int32_t y = 0; y < Field.yCount(); ++y) {
            const auto Value = static_cast<std::uint32_t>(
                Field.GetGridSquare(x, y) == sqObstacle ? sqObstacle : sqEmpty);
            for (std::size_t i = 0; i < CellBytes; ++i) {
                Bytes += static_cast<char>((Value >> (8 * i)) & 0xFFU);
            }
        }
    }
    Out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
}

void ReadField(TAcker& Field, std::istream& In) {
    for (std::int32_t x = 0; x < Field.xCount(); ++x) {
        for (std::int32_t y = 0; y < Field.yCount(); ++y) {
            std::array<char, CellBytes> Bytes{};
            if (!In.read(Bytes.data(), CellBytes)) {
                return;
            }
            std::uint32_t Value = 0;
            for (std::size_t i = 0; i < CellBytes; ++i) {
                Value |= static_cast<std::uint32_t>(static_cast<unsigned char>(Bytes[i]))
                         << (8 * i);
            }
            const std::int32_t Code = Field.GetGridSquare(x, y);
            if (Code == sqEmpty || Code == sqObstacle) {
                Field.SetGridSquare(x, y, static_cast<std::int32_t>(Value));
            }
        }
    }
}

void SaveFieldFile(const TAcker& Field, const std::string& FileName) {
    const std::string Bytes = FieldFileBytes(Field);
    Check(NameError(PathOf(FileName)), EFailure::Create, FileName);
    const TLook Old = Look(FileName);
    if (Old.Type == fs::file_type::directory) {
        throw FileError(EFailure::Create, FileName, ReasonText(EISDIR));
    }
    if (Old.Type == fs::file_type::regular || Old.Type == fs::file_type::not_found) {
        ReplaceWhole(FileName, Bytes, Old);
    } else {
        Check(Old.Error, EFailure::Create, FileName);
        WriteInPlace(FileName, Bytes);
    }
}

// Looks before it opens, since opening a device may act on it and Qt's way of opening a FIFO
// waits for a writer; the second look on the open file catches a swap in between.
void LoadFieldFile(TAcker& Field, const std::string& FileName) {
    Check(NameError(PathOf(FileName)), EFailure::Open, FileName);
    const auto [Type, Permissions, Error] = Look(FileName);
    Check(Error, EFailure::Open, FileName);
    if (Type != fs::file_type::regular) {
        throw FileError(EFailure::Open, FileName,
                        Type == fs::file_type::directory ? ReasonText(EISDIR) : NotRegular);
    }
    TOpenFile File(PathOf(FileName), EOpen::Read);
    Check(File.Error(), EFailure::Open, FileName);
    if (!File.IsRegular()) {
        throw FileError(EFailure::Open, FileName, NotRegular);
    }
    // Read in full before the field changes, so a failed read loads nothing; bytes beyond the
    // last cell are never read.
    std::istringstream In(ReadUpTo(File, FieldByteCount(Field), FileName));
    ReadField(Field, In);
}

std::string WithAckExtension(const std::string& FileName) {
#ifdef _WIN32
    const std::size_t Separator = FileName.find_last_of("\\/:");
#else
    const std::size_t Separator = FileName.find_last_of('/');
#endif
    const std::size_t Start = Separator == std::string::npos ? 0 : Separator + 1;
    const std::size_t Dot = FileName.find_last_of('.');
    if (Dot != std::string::npos && Dot >= Start) {
        std::string Extension = FileName.substr(Dot);
        std::ranges::transform(Extension, Extension.begin(), [](char C) {
            return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C;
        });
        if (Extension == ".ack") {
            return FileName;
        }
    }
    return FileName + ".ack";
}

bool NameExists(const std::string& FileName) {
    const fs::file_type Type = Look(FileName).Type;
    return Type != fs::file_type::not_found && Type != fs::file_type::none;
}

bool NameIsFolder(const std::string& FileName) {
    return Look(FileName).Type == fs::file_type::directory;
}

std::string ReasonText(int SystemError) {
#ifdef _WIN32
    if (SystemError < 0) {
        return WindowsReasonText(SystemError);
    }
#endif
    // The errors that opening, reading, writing, syncing, closing, renaming, linking and looking at
    // a file can report; the first eleven as the system says them in German.
    static constexpr auto German = std::to_array<std::pair<int, const char*>>({
        {ENOENT, "Datei oder Verzeichnis nicht gefunden"},
        {EACCES, "Keine Berechtigung"},
        {EISDIR, "Ist ein Verzeichnis"},
        {ENOTDIR, "Ist kein Verzeichnis"},
        {EROFS, "Das Dateisystem ist nur lesbar"},
        {ENOSPC, "Auf dem Gerät ist kein Speicherplatz mehr verfügbar"},
        {ENAMETOOLONG, "Der Dateiname ist zu lang"},
        {EIO, "Eingabe-/Ausgabefehler"},
        {EMLINK, "Zu viele Links"},
        {ELOOP, "Zu viele Ebenen symbolischer Links"},
        // A FIFO that nobody reads.
        {ENXIO, "Kein solches Gerät oder Adresse"},
        // Renaming over another user's file in a folder with the sticky bit, among others.
        {EPERM, "Der Vorgang ist nicht erlaubt"},
        {EINTR, "Der Aufruf wurde unterbrochen"},
        {EBADF, "Ungültiger Dateideskriptor"},
        {EAGAIN, "Die Ressource ist zur Zeit nicht verfügbar"},
        {EWOULDBLOCK, "Die Ressource ist zur Zeit nicht verfügbar"},
        {ENOMEM, "Nicht genügend Hauptspeicher verfügbar"},
        {EFAULT, "Ungültige Adresse"},
        {EBUSY, "Das Gerät oder die Ressource ist belegt"},
        {EEXIST, "Die Datei existiert bereits"},
        {EXDEV, "Ungültiger Verweis über Gerätegrenzen hinweg"},
        {ENODEV, "Kein passendes Gerät gefunden"},
        {EINVAL, "Ungültiger Wert"},
        {ENFILE, "Im Betriebssystem sind zu viele Dateien geöffnet"},
        {EMFILE, "Zu viele offene Dateien"},
        {ETXTBSY, "Die Programmdatei ist in Benutzung"},
        {EFBIG, "Die Datei ist zu groß"},
        {EPIPE, "Der Empfänger hat die Verbindung geschlossen"},
        {EDESTADDRREQ, "Zieladresse erforderlich"},
        {ENOLCK, "Keine Sperren verfügbar"},
        {ENOSYS, "Die Funktion ist nicht implementiert"},
        {ENOTEMPTY, "Das Verzeichnis ist nicht leer"},
        {EOVERFLOW, "Der Wert ist zu groß für den Datentyp"},
        {EOPNOTSUPP, "Der Vorgang wird nicht unterstützt"},
        {ENOTSUP, "Der Vorgang wird nicht unterstützt"},
        {EILSEQ, "Der Name enthält ungültige Zeichen"},
        // Network and FUSE file systems.
        {ENOTCONN, "Die Verbindung zum Dateisystem ist getrennt"},
        {ETIMEDOUT, "Die Zeit für den Vorgang ist abgelaufen"},
#ifndef _WIN32
        // What Windows' C library does not know.
        {EDQUOT, "Das Kontingent an Speicherplatz ist erschöpft"},
        {ESTALE, "Der Dateiverweis ist veraltet"},
        {ENOMEDIUM, "Kein Datenträger eingelegt"},
        {EMEDIUMTYPE, "Falsche Art von Datenträger"},
        // An encrypted folder whose key is not loaded.
        {ENOKEY, "Der nötige Schlüssel fehlt"},
        // What ext4 and others report for a damaged file system.
        {EUCLEAN, "Das Dateisystem ist beschädigt"},
#endif
    });
    for (const auto& [Error, Text] : German) {
        if (Error == SystemError) {
            return Text;
        }
    }
    return "Systemfehler " + std::to_string(SystemError);
}
