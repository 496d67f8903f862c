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

// The start of the names of the copies of a file's old content: "." and the file's name, with
// the file's identity in the cache folder, where files of many folders meet; the name is cut at
// a character's end so that the copy's name fits into 255 bytes.
std::string CopyStart(const fs::path& Name, const std::string& Identity) {
    constexpr std::size_t Longest = 255;
    constexpr std::string_view Mark = ".wurmbahn-alt-";
    const std::string Kept = Identity.empty() ? "" : "." + Identity;
    std::string Text = TextOf(Name);
    std::size_t Room = Longest - 1 - Kept.size() - Mark.size() - FreshLength;
    if (Text.size() > Room) {
        while (Room > 0 && (static_cast<unsigned char>(Text[Room]) & 0xC0U) == 0x80U) {
            --Room;
        }
        Text.resize(Room);
    }
    return "." + Text + Kept + std::string(Mark);
}

// Where a copy of the old content goes when the file's own folder takes none.
fs::path CacheFolder() {
    const QString Cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    return fs::path(Cache.toStdU16String()) / "wurmbahn";
}

// A temporary that a killed save left: a file, or a folder of its own with its one file.
void RemoveTemporary(const TFolder& Folder, const fs::path& Name, fs::file_type Type) {
    if (Type == fs::file_type::regular) {
        Folder.Remove(Name);
        return;
    }
    if (Type == fs::file_type::directory) {
        const TFolder Private(Folder, Name);
        const TEntry Inside = Private.Look(Name);
        if (Private.Error() == 0 && Inside.Own && Inside.Type == fs::file_type::regular) {
            Private.Remove(Name);
        }
        Folder.Remove(Name, true);
    }
}

// After a save of Name: the temporaries that killed saves left in its folder, once they are old
// enough that no other save still writes them, and the copies of this file's old content, beside
// it and in the cache folder (Existed). Only names of exactly the game's own form, and only the
// user's own.
void Tidy(const TFolder& Folder, const fs::path& Name, bool Existed, const std::string& Identity) {
    constexpr auto OldEnough = std::chrono::minutes(10);
    const auto Now = std::chrono::system_clock::now();
    const std::string Beside = CopyStart(Name, {});
    for (const fs::path& Entry : Folder.Names()) {
        const bool Copy = IsFreshName(Beside, Entry);
        if (!Copy && !IsFreshName(TemporaryStart, Entry)) {
            continue;
        }
        const TEntry Found = Folder.Look(Entry);
        if (!Found.Own) {
            continue;
        }
        if (Copy && Found.Type == fs::file_type::regular) {
            Folder.Remove(Entry);
        } else if (!Copy && Now - Found.Written > OldEnough) {
            RemoveTemporary(Folder, Entry, Found.Type);
        }
    }
    if (!Existed) {
        return;
    }
    const TFolder Cache(CacheFolder());
    const std::string InCache = CopyStart(Name, Identity);
    for (const fs::path& Entry : Cache.Names()) {
        const TEntry Found = Cache.Look(Entry);
        if (IsFreshName(InCache, Entry) && Found.Own && Found.Type == fs::file_type::regular) {
            Cache.Remove(Entry);
        }
    }
}

// A saved file: what earlier saves left is tidied away, and the folder synced.
void Finish(const std::string& FileName, const TPlace& Place, bool Existed,
            const std::string& Identity) {
    Tidy(*Place.Folder, Place.Name, Existed, Identity);
    if (const int Synced = Place.Folder->Sync(); Synced != 0) {
        throw EFileError("Datei \"" + FullPath(FileName) +
                         "\" wurde gespeichert, ist aber vielleicht noch nicht auf dem "
                         "Datenträger. " +
                         ReasonText(Synced));
    }
}

// The name names another file than the one the save looked at, put there meanwhile.
EFileError Replaced(const std::string& FileName) {
    return FileError(EFailure::Write, FileName,
                     "Die Datei wurde während des Speicherns durch eine andere ersetzt");
}

bool StillNamed(const TPlace& Place) {
    const TOpenFile Now(*Place.Folder, Place.Name, EOpen::Look);
    return Now.Error() == 0 && Now.SameFile(*Place.File);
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

// Writes Bytes over the file from its start and cuts off what is left of a longer content Was;
// a file that keeps its size is not truncated, which some file systems (FAT through FUSE) refuse
// even then. 0 or the error.
int Overwrite(TOpenFile& File, const std::string& Bytes, std::size_t Was) {
    int Error = File.Rewind();
    if (Error == 0) {
        Error = WriteAllOf(File, Bytes);
    }
    if (Error == 0 && Was > Bytes.size()) {
        Error = File.Truncate(Bytes.size());
    }
    return Error == 0 ? File.SyncToDisk() : Error;
}

// A copy of a file's old content, on the disk, for as long as the file is written in place.
struct TCopy {
    std::unique_ptr<TFolder> Cache;
    const TFolder* In = nullptr;
    fs::path Name;
};

// Writes Content into a fresh file in the folder, synced; 0 or the error, and then no file.
int WriteCopy(const TFolder& In, const std::string& Start, const std::string& Content,
              fs::path& Name) {
    if (In.Error() != 0) {
        return In.Error();
    }
    std::optional<TOpenFile> File;
    if (const int Opened = UseFreshName(Start, Name,
                                        [&](const fs::path& Try) {
                                            File.emplace(In, Try, EOpen::New);
                                            return File->Error();
                                        });
        Opened != 0) {
        return Opened;
    }
    int Error = WriteAllOf(*File, Content);
    if (Error == 0) {
        Error = File->SyncToDisk();
    }
    const int Closed = File->Close();
    if (Error == 0) {
        Error = Closed;
    }
    if (Error != 0) {
        In.Remove(Name);
    }
    return Error;
}

// Beside the file where its folder allows, else in the user's cache folder; where neither takes
// it, the save is refused with the cache folder's reason.
TCopy KeepACopy(const TPlace& Place, const std::string& Content, const std::string& FileName) {
    TCopy Copy;
    if (WriteCopy(*Place.Folder, CopyStart(Place.Name, {}), Content, Copy.Name) == 0) {
        Copy.In = Place.Folder.get();
        return Copy;
    }
    const fs::path Folder = CacheFolder();
    std::error_code Ignored;
    fs::create_directories(Folder, Ignored);
    Copy.Cache = std::make_unique<TFolder>(Folder);
    const int Failed =
        WriteCopy(*Copy.Cache, CopyStart(Place.Name, Place.File->Identity()), Content, Copy.Name);
    if (Failed != 0) {
        throw FileError(EFailure::Create, FileName,
                        "Die alte Fassung kann nicht in \"" + TextOf(Absolute(Folder)) +
                            "\" gesichert werden: " + ReasonText(Failed));
    }
    Copy.In = Copy.Cache.get();
    return Copy;
}

// The file stays the same file, with its owner, links and attributes: the new content is written
// over the old one. A full copy of the old content is on the disk first; a failed write is undone
// from it, and a killed one leaves it behind, for the next save of this file to remove.
void WriteInPlaceKeepingACopy(const std::string& FileName, const TPlace& Place,
                              const std::string& Identity, const std::string& Bytes) {
    if (!StillNamed(Place)) {
        throw Replaced(FileName);
    }
    // A file that cannot be written is refused before anything is copied.
    TOpenFile Target(*Place.Folder, Place.Name, EOpen::InPlace);
    Check(Target.Error(), EFailure::Create, FileName);
    if (!Target.SameFile(*Place.File)) {
        throw Replaced(FileName);
    }
    const std::string OldContent = ReadAll(*Place.File, FileName);
    const TCopy Copy = KeepACopy(Place, OldContent, FileName);
    const int Failed = Overwrite(Target, Bytes, OldContent.size());
    if (Failed != 0 &&
        Overwrite(Target, OldContent, std::max(OldContent.size(), Bytes.size())) != 0) {
        throw FileError(EFailure::Write, FileName,
                        ReasonText(Failed) + ". Die alte Fassung liegt in \"" +
                            TextOf(Absolute(Copy.In->Path() / Copy.Name)) + '"');
    }
    Copy.In->Remove(Copy.Name);
    Check(Failed, EFailure::Write, FileName);
    Check(Target.Close(), EFailure::Write, FileName);
    Finish(FileName, Place, true, Identity);
}

// Replaces the file through a temporary that takes its place in one step where the replacement
// can be what the old one was for everyone, else writes it in place.
void SaveOver(const std::string& FileName, const std::string& Bytes, const TPlace& Place) {
    // Replacing a file the user may not write is refused, as writing it in place would be.
    Check(WriteAccess(*Place.Folder, Place.Name), EFailure::Create, FileName);
    const std::string Identity = Place.File->Identity();
    {
        TTemporary Temporary(*Place.Folder, false);
        if (Temporary.Error() == 0) {
            WriteAll(Temporary.Content(), Bytes, FileName);
            Check(Temporary.Content().SyncToDisk(), EFailure::Write, FileName);
            if (Temporary.Content().TakeOver(*Place.File) == 0 && Temporary.Ready() == 0) {
                if (!StillNamed(Place)) {
                    throw Replaced(FileName);
                }
                if (Temporary.Replace(Place.Name) == 0) {
                    Finish(FileName, Place, true, Identity);
                    return;
                }
            }
        }
    }
    WriteInPlaceKeepingACopy(FileName, Place, Identity, Bytes);
}

// A new file takes its name only where the name is still free.
void SaveNew(const std::string& FileName, const std::string& Bytes, const TPlace& Place) {
    TTemporary Temporary(*Place.Folder, true);
    Check(Temporary.Error(), EFailure::Create, FileName);
    WriteAll(Temporary.Content(), Bytes, FileName);
    Check(Temporary.Content().SyncToDisk(), EFailure::Write, FileName);
    Check(Temporary.TakeName(Place.Name), EFailure::Create, FileName);
    Finish(FileName, Place, false, {});
}

// A device or a FIFO has no content to keep, and a temporary renamed over it would replace the
// node itself.
void WriteInPlace(const std::string& FileName, const std::string& Bytes, const TPlace& Place) {
    TOpenFile File(*Place.Folder, Place.Name, EOpen::InPlace);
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
    const TPlace Place = PlaceOf(PathOf(FileName), true);
    Check(Place.Error, EFailure::Create, FileName);
    switch (Place.Type) {
    case fs::file_type::directory:
        throw FileError(EFailure::Create, FileName, ReasonText(EISDIR));
    case fs::file_type::not_found:
        SaveNew(FileName, Bytes, Place);
        break;
    case fs::file_type::regular:
        SaveOver(FileName, Bytes, Place);
        break;
    default:
        WriteInPlace(FileName, Bytes, Place);
        break;
    }
} catch (const fs::filesystem_error& Error) {
    throw FileError(EFailure::Create, FileName, ReasonText(ErrorNumber(Error.code())));
}

// Finds the file before it opens it, since opening a device may act on it and Qt's way of
// opening a FIFO waits for a writer.
void LoadFieldFile(TAcker& Field, const std::string& FileName) try {
    Check(NameError(PathOf(FileName)), EFailure::Open, FileName);
    const TPlace Place = PlaceOf(PathOf(FileName), false);
    Check(Place.Error, EFailure::Open, FileName);
    if (Place.Type == fs::file_type::not_found) {
        Check(ENOENT, EFailure::Open, FileName);
    }
    if (Place.Type != fs::file_type::regular) {
        throw FileError(EFailure::Open, FileName,
                        Place.Type == fs::file_type::directory ? ReasonText(EISDIR) : NotRegular);
    }
    // Qt's look and its opening are two steps: a swap in between shows on the open file.
    if (!Place.File->IsRegular()) {
        throw FileError(EFailure::Open, FileName, NotRegular);
    }
    // Read in full before the field changes, so a failed read loads nothing; bytes beyond the
    // last cell are never read.
    std::istringstream In(ReadUpTo(*Place.File, FieldByteCount(Field), FileName));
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
