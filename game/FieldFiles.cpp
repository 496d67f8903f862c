#include "FieldFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QString>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <istream>
#include <optional>
#include <ostream>
#include <sstream>
#include <system_error>
#include <utility>

#ifdef WURMBAHN_POSIX_FILE_IO
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#elif defined(_WIN32)
#include "WindowsFiles.h"
#else
#include <QFile>
#endif

namespace fs = std::filesystem;

namespace {

constexpr std::size_t CellBytes = 4;

QString ToQString(const fs::path& Path) {
    return QString::fromStdU16String(Path.u16string());
}

fs::path PathOf(const std::string& Utf8) {
    return fs::path(std::u8string(Utf8.begin(), Utf8.end()));
}

std::string FullPath(const std::string& FileName) {
    const QString Absolute = QFileInfo(ToQString(PathOf(FileName))).absoluteFilePath();
    return QDir::toNativeSeparators(QDir::cleanPath(Absolute)).toStdString();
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
// file's own type is checked.
class TOpenFile {
public:
    TOpenFile(const fs::path& Path, EOpen How)
        : Fd(::open(Path.c_str(), Flags(How), 0666)), OpenError(Fd < 0 ? errno : 0) {}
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
    // Closing is where a device may report a late write error.
    int Close() { return Fd < 0 || ::close(std::exchange(Fd, -1)) == 0 ? 0 : errno; }

private:
    static int Flags(EOpen How) {
        constexpr std::array<int, 3> ByUse{O_RDONLY, O_WRONLY, O_WRONLY | O_CREAT | O_EXCL};
        return ByUse[static_cast<std::size_t>(How)] | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    }
    static TTransfer Result(ssize_t Count) {
        return Count < 0 ? TTransfer{0, errno} : TTransfer{static_cast<std::size_t>(Count), 0};
    }

    int Fd;
    int OpenError;
};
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
};
#else
// Qt's file access where the POSIX calls are missing or not wanted. A FIFO is opened as Qt opens
// it, which waits for a reader. Qt leaves the system's errno behind where the system has one.
class TOpenFile {
public:
    TOpenFile(const fs::path& Path, EOpen How) : File(ToQString(Path)) {
        errno = 0;
        OpenError = File.open(Mode(How)) ? 0 : LastError();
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
    int Close() {
        errno = 0;
        File.close();
        return File.error() == QFileDevice::NoError ? 0 : LastError();
    }

private:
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
    int OpenError = 0;
};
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
    int Error;
};

TLook Look(const std::string& FileName) {
    std::error_code Error;
    const fs::file_status Status = fs::status(PathOf(FileName), Error);
    return {Status.type(), ErrorNumber(Error)};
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

// A short name beside the target: the target's own name may already be as long as names get.
fs::path TemporaryBeside(const fs::path& Target) {
    const QString Suffix = QString::number(QRandomGenerator::global()->generate(), 36);
    return Target.parent_path() / (".wurmbahn-" + Suffix.toStdString());
}

void ReplaceWhole(const std::string& FileName, const std::string& Bytes, bool Exists) {
    const fs::path Target = LinkTarget(PathOf(FileName));
    fs::path Temporary;
    std::optional<TOpenFile> File;
    // A name taken by chance is tried again under another.
    for (int Attempt = 0; Attempt < 10 && (!File || File->Error() == EEXIST); ++Attempt) {
        Temporary = TemporaryBeside(Target);
        File.emplace(Temporary, EOpen::New);
    }
    Check(File->Error(), EFailure::Create, FileName);
    try {
        std::error_code Error;
        if (Exists) {
            // Replacing a file the user may not write is refused, as writing it in place would be.
            Check(QFileInfo(ToQString(Target)).isWritable() ? 0 : EACCES, EFailure::Create,
                  FileName);
            // The new file keeps the old one's permissions where they can be read and set.
            const fs::perms Old = fs::status(Target, Error).permissions();
            if (!Error) {
                fs::permissions(Temporary, Old, Error);
            }
        }
        WriteAll(*File, Bytes, FileName);
        Check(File->SyncToDisk(), EFailure::Write, FileName);
        Check(File->Close(), EFailure::Write, FileName);
#ifdef _WIN32
        Check(RenameOver(Temporary, Target), EFailure::Write, FileName);
#else
        fs::rename(Temporary, Target, Error);
        Check(ErrorNumber(Error), EFailure::Write, FileName);
#endif
    } catch (...) {
        File->Close();
        std::error_code Ignored;
        fs::remove(Temporary, Ignored);
        throw;
    }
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
#ifdef _WIN32
    Check(WindowsNameError(PathOf(FileName)), EFailure::Create, FileName);
#endif
    const std::string Bytes = FieldFileBytes(Field);
    const auto [Type, Error] = Look(FileName);
    if (Type == fs::file_type::directory) {
        throw FileError(EFailure::Create, FileName, ReasonText(EISDIR));
    }
    if (Type == fs::file_type::regular || Type == fs::file_type::not_found) {
        ReplaceWhole(FileName, Bytes, Type == fs::file_type::regular);
    } else {
        Check(Error, EFailure::Create, FileName);
        WriteInPlace(FileName, Bytes);
    }
}

// Looks before it opens, since opening a device may act on it and Qt's way of opening a FIFO
// waits for a writer; the second look on the open file catches a swap in between.
void LoadFieldFile(TAcker& Field, const std::string& FileName) {
#ifdef _WIN32
    Check(WindowsNameError(PathOf(FileName)), EFailure::Open, FileName);
#endif
    const auto [Type, Error] = Look(FileName);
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
    static constexpr std::array<std::pair<int, const char*>, 11> German{{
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
    }};
    for (const auto& [Error, Text] : German) {
        if (Error == SystemError) {
            return Text;
        }
    }
    return std::strerror(SystemError);
}
