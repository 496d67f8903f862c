// Arbitrary bytes as what a player does with field files on a disk, in a folder of this process's
// own that is emptied before every input: marks on the field; files, folders, links and FIFOs put
// in the folder under any name a file system allows (the longest, 255 bytes, and longer ones
// too); saves and loads through the buttons' handlers, whose dialogs may be cancelled, and through
// the functions behind them. Every byte picks an action; the actions take the next bytes as
// arguments.
//
// From what is in the folder the target knows what each save and load must do:
// - WithAckExtension appends ".ack" exactly to names that do not end in it in any case;
// - the handler asks "Datei existiert bereits. Überschreiben?" when the name leads to a file or a
//   FIFO, and an answer of no, like a cancelled dialog, leaves everything as it was;
// - a save completes with exactly the field's 2500 bytes in the file the name leads to, through
//   its links, or throws the German error for a folder, a name too long, a loop of links or a FIFO
//   nothing reads, the old file byte for byte as before, the path named as given; the field
//   stays as it was;
// - a load changes only the empty and obstacle cells the file covers, never a mark of the snake
//   or the food, or throws the German error for a missing file, a folder, a FIFO, a name too long
//   or a loop, the field unchanged; the handler loads only what exists, and paints unless loading
//   failed;
// - after every action the folder holds exactly what the target put there and the saves wrote:
//   no temporary file is left behind.

#include "FieldFiles.h"
#include "FuzzSupport.h"
#include "ScriptedHost.h"

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <system_error>

namespace {

namespace fs = std::filesystem;

enum TAction : std::uint8_t {
    Mark,
    PutFile,
    PutFolder,
    PutLink,
    PutFifo,
    Remove,
    SaveByHandler,
    Save,
    LoadByHandler,
    Load,
    ActionCount
};

constexpr int ActionsPerInput = 16;
// The most bytes one name component may have.
constexpr std::size_t LongestName = 255;
// As many links as the system follows before it reports a loop.
constexpr int LinksFollowed = 40;

// What names are made of, a piece per byte: letters of one to four bytes in UTF-8, and the pieces
// an extension is made of.
constexpr std::array<const char*, 24> Pieces{"a", "b",  "Z", "0",    "7",    "-",    "_",   " ",
                                             ".", "..", "ä", "Ö",    "ß",    "€",    "𝄞",   "~",
                                             "'", "A",  "k", ".ack", ".ACK", ".Ack", ".ac", "ck"};

constexpr std::array<std::int32_t, 7> Codes{sqEmpty, sqObstacle, sqSnake, sqHead, sqFood, 7, -1};

// The folder of this process: made once, emptied before every input, removed at the end.
class TScratch {
public:
    TScratch() {
        std::string Template = (fs::temp_directory_path() / "wurmbahn-fuzz-XXXXXX").string();
        if (::mkdtemp(Template.data()) == nullptr) {
            Fail("no temporary folder");
        }
        Path = Template;
    }
    ~TScratch() {
        std::error_code Ignored;
        fs::remove_all(Path, Ignored);
    }
    TScratch(const TScratch&) = delete;
    TScratch& operator=(const TScratch&) = delete;

    const fs::path& Folder() const { return Path; }

    void Empty() const {
        for (const auto& Entry : fs::directory_iterator(Path)) {
            fs::remove_all(Entry.path());
        }
    }

private:
    fs::path Path;
};

struct TEntry {
    enum class EKind { File, Folder, Link, Fifo };
    EKind Kind;
    // A file's bytes, a link's target.
    std::string Text;

    friend bool operator==(const TEntry&, const TEntry&) = default;
};

using TFolder = std::map<std::string, TEntry>;

UNCOUNTED std::string ReadAll(const fs::path& Path) {
    std::ifstream In(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}

UNCOUNTED TFolder Listing(const fs::path& Folder) {
    TFolder Result;
    for (const auto& Entry : fs::directory_iterator(Folder)) {
        const std::string Name = Entry.path().filename().string();
        if (Entry.is_symlink()) {
            Result[Name] = {TEntry::EKind::Link, fs::read_symlink(Entry.path()).string()};
        } else if (Entry.is_directory()) {
            Result[Name] = {TEntry::EKind::Folder, {}};
        } else if (Entry.is_regular_file()) {
            Result[Name] = {TEntry::EKind::File, ReadAll(Entry.path())};
        } else if (Entry.is_fifo()) {
            Result[Name] = {TEntry::EKind::Fifo, {}};
        } else {
            Fail("an entry that is neither a file, a folder, a link nor a FIFO: " + Name);
        }
    }
    return Result;
}

UNCOUNTED std::string Differences(const TFolder& Expected, const TFolder& Actual) {
    std::string Text;
    for (const auto& [Name, Entry] : Actual) {
        const auto It = Expected.find(Name);
        if (It == Expected.end()) {
            Text += " left behind: \"" + Name + "\";";
        } else if (!(It->second == Entry)) {
            Text += " changed: \"" + Name + "\";";
        }
    }
    for (const auto& [Name, Entry] : Expected) {
        if (!Actual.contains(Name)) {
            Text += " missing: \"" + Name + "\";";
        }
    }
    return Text;
}

// Where a name leads, following links.
struct TTarget {
    enum class EKind { Missing, File, Folder, Fifo, Loop, TooLong };
    EKind Kind;
    // The name of the file a save writes, at the end of the links.
    std::string Name;
};

// The German reason given for a name that leads nowhere a save or a load can go.
UNCOUNTED const char* Reason(TTarget::EKind Kind) {
    switch (Kind) {
    case TTarget::EKind::Missing:
        return "Datei oder Verzeichnis nicht gefunden";
    case TTarget::EKind::Folder:
        return "Ist ein Verzeichnis";
    case TTarget::EKind::Loop:
        return "Zu viele Ebenen symbolischer Links";
    case TTarget::EKind::TooLong:
        return "Der Dateiname ist zu lang";
    case TTarget::EKind::Fifo:
        return "Keine reguläre Datei";
    case TTarget::EKind::File:
        break;
    }
    return "";
}

UNCOUNTED bool EndsInAck(const std::string& Name) {
    if (Name.size() < 4) {
        return false;
    }
    std::string End = Name.substr(Name.size() - 4);
    for (char& C : End) {
        C = C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C;
    }
    return End == ".ack";
}

class TRun {
public:
    TRun(const TScratch& Scratch, const std::uint8_t* Bytes, std::size_t Length)
        : Folder(Scratch.Folder()), Data(Bytes), Size(Length), Expected(Host.Acker) {}

    UNCOUNTED void Play() {
        for (int i = 0; i < ActionsPerInput && Pos < Size; ++i) {
            Act(static_cast<TAction>(Next() % ActionCount));
            Require(Differences(Files, Listing(Folder)).empty(),
                    [&] { return "the folder:" + Differences(Files, Listing(Folder)); });
            CheckField();
        }
    }

private:
    UNCOUNTED std::uint8_t Next() { return Pos < Size ? Data[Pos++] : 0; }

    // A length in pieces and a pattern of up to eight pieces repeated to that length: names of up
    // to 255 pieces of up to four bytes each.
    UNCOUNTED std::string NextName() {
        const std::size_t Length = Next();
        const std::size_t Kinds = 1 + Next() % 8;
        std::array<const char*, 8> Pattern{};
        for (std::size_t i = 0; i < Kinds; ++i) {
            Pattern[i] = Pieces[Next() % Pieces.size()];
        }
        std::string Name;
        for (std::size_t i = 0; i < Length; ++i) {
            Name += Pattern[i % Kinds];
        }
        return Name;
    }

    // A pattern of up to eight bytes repeated to a length of up to 4095 bytes.
    UNCOUNTED std::string NextBytes() {
        const std::size_t High = Next();
        const std::size_t Length = (High << 8U | Next()) % 4096;
        const std::size_t Kinds = 1 + Next() % 8;
        std::array<char, 8> Pattern{};
        for (std::size_t i = 0; i < Kinds; ++i) {
            Pattern[i] = static_cast<char>(Next());
        }
        std::string Bytes;
        for (std::size_t i = 0; i < Length; ++i) {
            Bytes += Pattern[i % Kinds];
        }
        return Bytes;
    }

    // Not "", ".", "..", and not too long.
    UNCOUNTED static bool IsPlain(const std::string& Name) {
        return !Name.empty() && Name != "." && Name != ".." && Name.size() <= LongestName;
    }

    UNCOUNTED void Act(TAction Action) {
        switch (Action) {
        case Mark: {
            const std::int32_t x = Next() % FieldSize;
            const std::int32_t y = Next() % FieldSize;
            const std::int32_t Code = Codes[Next() % Codes.size()];
            Host.Acker.SetGridSquare(x, y, Code);
            Expected.SetGridSquare(x, y, Code);
            break;
        }
        case PutFile: {
            const std::string Name = NextName();
            const std::string Bytes = NextBytes();
            Put(Name, [&](const fs::path& Where, std::error_code& Error) {
                fs::remove(Where, Error);
                std::ofstream(Where, std::ios::binary) << Bytes;
            });
            break;
        }
        case PutFolder:
            Put(NextName(), [](const fs::path& Where, std::error_code& Error) {
                fs::create_directory(Where, Error);
            });
            break;
        case PutLink: {
            const std::string Name = NextName();
            const std::string Target = NextName();
            Put(Name, [&](const fs::path& Where, std::error_code& Error) {
                fs::create_symlink(Target, Where, Error);
            });
            break;
        }
        case PutFifo:
            Put(NextName(),
                [](const fs::path& Where, std::error_code&) { ::mkfifo(Where.c_str(), 0600); });
            break;
        case Remove:
            Put(NextName(),
                [](const fs::path& Where, std::error_code& Error) { fs::remove(Where, Error); });
            break;
        case SaveByHandler: {
            const std::string Name = NextName();
            const std::uint8_t Answer = Next();
            SaveThroughHandler(Name, (Answer & 1U) != 0, (Answer & 2U) != 0);
            break;
        }
        case Save: {
            const std::string Name = NextName();
            CheckSave(Name, [&] { SaveFieldFile(Host.Acker, Path(Name)); });
            break;
        }
        case LoadByHandler: {
            const std::string Name = NextName();
            LoadThroughHandler(Name, Next() % 2 == 1);
            break;
        }
        case Load: {
            const std::string Name = NextName();
            CheckLoad(Name, [&] { LoadFieldFile(Host.Acker, Path(Name)); });
            break;
        }
        case ActionCount:
            break;
        }
    }

    // The target's own changes to the folder: what they make of it is what the folder holds.
    // Names that are no entry of their own or cannot be made are left alone.
    template <typename TMake> UNCOUNTED void Put(const std::string& Name, const TMake& Making) {
        if (IsPlain(Name)) {
            std::error_code Ignored;
            Making(Folder / Name, Ignored);
            Files = Listing(Folder);
        }
    }

    UNCOUNTED std::string Path(const std::string& Name) const { return (Folder / Name).string(); }

    // As the system resolves the name in the folder.
    UNCOUNTED TTarget Resolve(std::string Name) const {
        for (int Links = 0;; ++Links) {
            if (Name.size() > LongestName) {
                return {TTarget::EKind::TooLong, Name};
            }
            if (Name.empty() || Name == "." || Name == "..") {
                return {TTarget::EKind::Folder, Name};
            }
            const auto It = Files.find(Name);
            if (It == Files.end()) {
                return {TTarget::EKind::Missing, Name};
            }
            switch (It->second.Kind) {
            case TEntry::EKind::File:
                return {TTarget::EKind::File, Name};
            case TEntry::EKind::Folder:
                return {TTarget::EKind::Folder, Name};
            case TEntry::EKind::Fifo:
                return {TTarget::EKind::Fifo, Name};
            case TEntry::EKind::Link:
                break;
            }
            if (Links == LinksFollowed) {
                return {TTarget::EKind::Loop, Name};
            }
            Name = It->second.Text;
        }
    }

    // The path an error names: absolute, without ".", but with ".." as given, since where it
    // leads is the system's to say.
    UNCOUNTED std::string Shown(const std::string& Name) const {
        // The folder's own path ends in a separator, and is shown as given.
        if (Name.empty()) {
            return Folder.string() + "/";
        }
        return Name == "." ? Folder.string() : Path(Name);
    }

    // The dialog may be cancelled, and the question answered either way.
    UNCOUNTED void SaveThroughHandler(const std::string& Chosen, bool Yes, bool Cancel) {
        // An empty name leaves the folder's path, which ends in a separator and names the folder.
        const bool Kept = EndsInAck(Chosen) || Chosen.empty();
        const std::string Name = WithAckExtension(Path(Chosen));
        Require(Name == Path(Chosen) + (Kept ? "" : ".ack"),
                [&] { return "the extension of \"" + Chosen + "\" made \"" + Name + "\""; });
        const std::string File = Kept ? Chosen : Chosen + ".ack";
        const TTarget::EKind Kind = Resolve(File).Kind;
        const bool Asks = !Cancel && (Kind == TTarget::EKind::File || Kind == TTarget::EKind::Fifo);
        Host.SaveNames.push_back(Cancel ? std::nullopt : std::optional(Path(Chosen)));
        Host.Answers.push_back(Yes);
        const std::size_t Asked = Host.Questions.size();
        if (Cancel || (Asks && !Yes)) {
            Host.Button3Click();
        } else {
            CheckSave(File, [&] { Host.Button3Click(); });
        }
        Require(Host.Questions.size() == Asked + (Asks ? 1 : 0) &&
                    (!Asks || Host.Questions.back() == "Datei existiert bereits. Überschreiben?"),
                [&] { return "the question about \"" + File + "\" not asked as it should be"; });
        Host.Answers.clear();
    }

    // Name is the file the save writes, extension included.
    template <typename TSave>
    UNCOUNTED void CheckSave(const std::string& Name, const TSave& Saving) {
        const TTarget Target = Resolve(Name);
        const std::optional<std::string> Error = ErrorOf(Saving);
        const std::string Start = "Datei \"" + Shown(Name) + "\" kann nicht erstellt werden. ";
        switch (Target.Kind) {
        case TTarget::EKind::File:
        case TTarget::EKind::Missing: {
            Require(!Error, [&] { return "saving \"" + Name + "\" failed: " + *Error; });
            const std::string Bytes = ReadAll(Folder / Target.Name);
            Require(IsSaveOf(Expected, Bytes), [&] { return "\"" + Name + "\" is no save"; });
            Files[Target.Name] = {TEntry::EKind::File, Bytes};
            break;
        }
        case TTarget::EKind::Fifo:
            // Nothing reads the FIFO, so it cannot be opened for writing; the reason is German too,
            // not the system's own text.
            Require(Error && Error->starts_with(Start) &&
                        Error->substr(Start.size()) != std::strerror(ENXIO),
                    [&] {
                        return "saving into the FIFO \"" + Name + "\" said \"" +
                               Error.value_or("nothing") + "\"";
                    });
            break;
        default:
            Require(Error == Start + Reason(Target.Kind), [&] {
                return "saving \"" + Name + "\" said \"" + Error.value_or("nothing") +
                       "\", not \"" + Start + Reason(Target.Kind) + "\"";
            });
            break;
        }
    }

    UNCOUNTED void LoadThroughHandler(const std::string& Name, bool Cancel) {
        const TTarget::EKind Kind = Resolve(Name).Kind;
        const bool Loads = !Cancel && Kind != TTarget::EKind::Missing &&
                           Kind != TTarget::EKind::Loop && Kind != TTarget::EKind::TooLong;
        const int Paints = Host.Paints;
        Host.OpenNames.push_back(Cancel ? std::nullopt : std::optional(Path(Name)));
        if (Loads) {
            CheckLoad(Name, [&] { Host.Button5Click(); });
        } else {
            Host.Button5Click();
        }
        // An error ends the handler before it paints.
        const bool Fails = Loads && Kind != TTarget::EKind::File;
        Require(Host.Paints == Paints + (Fails ? 0 : 1), "loading did not paint once");
    }

    template <typename TLoad>
    UNCOUNTED void CheckLoad(const std::string& Name, const TLoad& Loading) {
        const TTarget Target = Resolve(Name);
        const std::optional<std::string> Error = ErrorOf(Loading);
        if (Target.Kind == TTarget::EKind::File) {
            Require(!Error, [&] { return "loading \"" + Name + "\" failed: " + *Error; });
            ExpectLoad(Expected, Files.at(Target.Name).Text);
        } else {
            const std::string Message =
                "Datei " + Shown(Name) + " kann nicht geöffnet werden. " + Reason(Target.Kind);
            Require(Error == Message, [&] {
                return "loading \"" + Name + "\" said \"" + Error.value_or("nothing") +
                       "\", not \"" + Message + "\"";
            });
        }
    }

    // The message of the field-file error the action throws; any other exception is a fault.
    template <typename TAct>
    UNCOUNTED static std::optional<std::string> ErrorOf(const TAct& Action) {
        try {
            Action();
        } catch (const EFileError& Error) {
            return Error.what();
        }
        return std::nullopt;
    }

    UNCOUNTED void CheckField() const {
        for (std::int32_t x = 0; x < FieldSize; ++x) {
            for (std::int32_t y = 0; y < FieldSize; ++y) {
                const std::int32_t Code = Host.Acker.GetGridSquare(x, y);
                Require(Code == Expected.GetGridSquare(x, y), [&] {
                    return "cell " + std::to_string(x) + "," + std::to_string(y) + " holds " +
                           std::to_string(Code) + ", not " +
                           std::to_string(Expected.GetGridSquare(x, y));
                });
            }
        }
    }

    TScriptedHost Host;
    const fs::path& Folder;
    const std::uint8_t* Data;
    std::size_t Size;
    std::size_t Pos = 0;
    // What the folder holds, and the field, as they must be.
    TFolder Files;
    TAcker Expected;
};

} // namespace

extern "C" UNCOUNTED int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    static const TScratch Scratch;
    try {
        Scratch.Empty();
        TRun(Scratch, Data, Size).Play();
    } catch (const std::exception& Error) {
        Fail(std::string("exception: ") + Error.what());
    }
    return 0;
}
