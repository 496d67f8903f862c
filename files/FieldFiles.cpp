#include "FieldFiles.h"

#include "FileSystem.h"
#include "Reasons.h"

#include <QStandardPaths>
#include <QString>
#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <istream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string_view>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t CellBytes = 4;

bool EndsInSeparator(const std::string& FileName) {
    return !FileName.empty() &&
           std::string_view(NameSeparators()).find(FileName.back()) != std::string_view::npos;
}

// Absolute and cleaned: no "." or "..", and a separator at the end only as typed.
std::string FullPath(const std::string& FileName) {
    fs::path Full = Absolute(PathOf(FileName));
    if (!Full.has_filename() && Full.has_relative_path() && !EndsInSeparator(FileName)) {
        Full = Full.parent_path();
    }
    return TextOf(Full);
}

// The C library's number where the code has one, else the system's own code.
int ErrorNumber(const std::error_code& Error) {
    const std::error_condition Condition = Error.default_error_condition();
    if (!Error || Condition.category() == std::generic_category()) {
        return Condition.value();
    }
    return FromWindowsError(static_cast<unsigned long>(Error.value()));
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

// Goes on after a short count or an interruption until all bytes are written; 0 or the error.
int WriteAllOf(TOpenFile& File, const std::string& Bytes) {
    std::size_t Written = 0;
    while (Written < Bytes.size()) {
        const TTransfer Step = File.Write(Bytes.data() + Written, Bytes.size() - Written);
        if (Step.Error != EINTR) {
            if (Step.Error != 0 || Step.Count == 0) {
                return Step.Error != 0 ? Step.Error : EIO;
            }
            Written += Step.Count;
        }
    }
    return 0;
}

void WriteAll(TOpenFile& File, const std::string& Bytes, const std::string& FileName) {
    Check(WriteAllOf(File, Bytes), EFailure::Write, FileName);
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

// A new file takes the mode of a file created anew; a file system without modes, or that refuses
// them, gives it its own.
int GiveNewFileMode(TOpenFile& File) {
    const int Error = File.SetMode(NewFileMode());
    return Error == ENOSYS || Error == EPERM || Error == ENOTSUP || Error == EOPNOTSUPP ? 0 : Error;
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

// The game's own files in the folder, left by a save that was killed, once they are old enough
// that no other save is still writing them.
void RemoveLeftovers(const fs::path& Folder) {
    constexpr auto OldEnough = std::chrono::minutes(10);
    std::error_code Error;
    const auto Now = fs::file_time_type::clock::now();
    for (const fs::directory_entry& Entry : fs::directory_iterator(Folder, Error)) {
        const fs::path& Path = Entry.path();
        if (!TextOf(Path.filename()).starts_with(OwnFilePrefix) || !IsOwnRegularFile(Path)) {
            continue;
        }
        std::error_code Ignored;
        const auto Written = fs::last_write_time(Path, Ignored);
        if (!Ignored && Now - Written > OldEnough) {
            fs::remove(Path, Ignored);
        }
    }
}

// Where a copy of the old content goes when the file's own folder takes no new names.
fs::path CopyFolder() {
    const QString Cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    const fs::path Folder = fs::path(Cache.toStdU16String()) / "wurmbahn";
    std::error_code Ignored;
    fs::create_directories(Folder, Ignored);
    return Folder;
}

std::string ReadAll(TOpenFile& File, const std::string& FileName) {
    constexpr std::size_t Chunk = 64 << 10;
    std::string Content;
    for (std::string Bytes = ReadUpTo(File, Chunk, FileName); !Bytes.empty();
         Bytes = ReadUpTo(File, Chunk, FileName)) {
        Content += Bytes;
    }
    return Content;
}

// Writes Bytes over Target's content from its start and cuts off the rest; 0 or the error.
int Overwrite(const fs::path& Target, const std::string& Bytes) {
    TOpenFile File(Target, EOpen::InPlace);
    int Error = File.Error();
    if (Error == 0) {
        Error = WriteAllOf(File, Bytes);
    }
    if (Error == 0) {
        Error = File.Truncate(Bytes.size());
    }
    if (Error == 0) {
        Error = File.SyncToDisk();
    }
    const int Closed = File.Close();
    return Error != 0 ? Error : Closed;
}

// The file stays the same file, with its owner, links and attributes: the new content is written
// over the old one. A full copy of the old content is on the disk first, beside the file where
// the folder allows it, else in the user's cache folder; a failed write is undone from it, and a
// killed one leaves it behind.
void WriteInPlaceKeepingACopy(const std::string& FileName, const fs::path& Target,
                              const fs::path& Folder, const std::string& Bytes) {
    // A file that cannot be written is refused before anything is copied.
    Check(TOpenFile(Target, EOpen::InPlace).Error(), EFailure::Create, FileName);
    TOpenFile Old(Target, EOpen::Read);
    Check(Old.Error(), EFailure::Create, FileName);
    const std::string OldContent = ReadAll(Old, FileName);
    std::optional<TTemporary> Copy(std::in_place, Folder, true);
    // Where no copy can be made, the reason is the folder's own.
    const int Beside = Copy->Error();
    if (Beside != 0) {
        Copy.emplace(CopyFolder(), true);
    }
    Check(Copy->Error() != 0 ? Beside : 0, EFailure::Create, FileName);
    WriteAll(Copy->Content(), OldContent, FileName);
    Check(Copy->Content().SyncToDisk(), EFailure::Write, FileName);
    const int Failed = Overwrite(Target, Bytes);
    if (Failed != 0 && Overwrite(Target, OldContent) != 0) {
        Copy->Keep();
        throw FileError(EFailure::Write, FileName,
                        ReasonText(Failed) + ". Die alte Fassung liegt in \"" +
                            TextOf(Absolute(Copy->Name())) + '"');
    }
    Check(Failed, EFailure::Write, FileName);
}

// Writes Bytes into the temporary and puts it in Target's place, given what the old file is for
// everyone or, for a new file, a new file's mode; 0, or why it cannot take the place.
int GiveThePlace(TTemporary& Temporary, const fs::path& Target, bool Exists,
                 const std::string& Bytes, const std::string& FileName) {
    WriteAll(Temporary.Content(), Bytes, FileName);
    Check(Temporary.Content().SyncToDisk(), EFailure::Write, FileName);
    const int Same =
        Exists ? Temporary.Content().TakeOver(Target) : GiveNewFileMode(Temporary.Content());
    return Same != 0 ? Same : Temporary.Replace(Target);
}

// Saves a new file, or one whose replacement can be what the old one was for everyone, through a
// temporary that takes its place in one step; any other file in place.
void ReplaceWhole(const std::string& FileName, const std::string& Bytes, const TLook& Old) {
    const bool Exists = Old.Type == fs::file_type::regular;
    if (Exists) {
        // Replacing a file the user may not write is refused, as writing it in place would be.
        Check(WriteAccess(PathOf(FileName)), EFailure::Create, FileName);
    }
    const fs::path Target = LinkTarget(PathOf(FileName));
    const fs::path Folder = Target.has_parent_path() ? Target.parent_path() : fs::path(".");
    RemoveLeftovers(Folder);
    {
        TTemporary Temporary(Folder);
        const int Placed = Temporary.Error() != 0
                               ? Temporary.Error()
                               : GiveThePlace(Temporary, Target, Exists, Bytes, FileName);
        if (Placed == 0) {
            if (const int Synced = SyncFolder(Folder); Synced != 0) {
                throw EFileError("Datei \"" + FullPath(FileName) +
                                 "\" wurde gespeichert, ist aber vielleicht noch nicht auf dem "
                                 "Datenträger. " +
                                 ReasonText(Synced));
            }
            return;
        }
        // Only an old file has content to keep in place.
        if (!Exists) {
            Check(Placed, Temporary.Error() != 0 ? EFailure::Create : EFailure::Write, FileName);
        }
    }
    WriteInPlaceKeepingACopy(FileName, Target, Folder, Bytes);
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

void SaveFieldFile(const TAcker& Field, const std::string& FileName) try {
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
} catch (const fs::filesystem_error& Error) {
    throw FileError(EFailure::Create, FileName, ReasonText(ErrorNumber(Error.code())));
}

// Looks before it opens, since opening a device may act on it and Qt's way of opening a FIFO
// waits for a writer; the second look on the open file catches a swap in between.
void LoadFieldFile(TAcker& Field, const std::string& FileName) try {
    Check(NameError(PathOf(FileName)), EFailure::Open, FileName);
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
} catch (const fs::filesystem_error& Error) {
    throw FileError(EFailure::Open, FileName, ReasonText(ErrorNumber(Error.code())));
}

// A name that ends in a separator names a folder, and is reported as typed.
std::string WithAckExtension(const std::string& FileName) {
    if (EndsInSeparator(FileName)) {
        return FileName;
    }
    const std::size_t Separator = FileName.find_last_of(NameSeparators());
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
