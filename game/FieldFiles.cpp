#include "FieldFiles.h"

#include "FileSystem.h"
#include "Reasons.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <istream>
#include <ostream>
#include <sstream>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t CellBytes = 4;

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
