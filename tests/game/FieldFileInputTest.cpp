// Bad input for field files, each case with its outcome: a clear German error naming the file and
// the system's reason, or the partial load the rules describe; never a crash or a hang.

#include "FieldFiles.h"
#include "ScriptedHost.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr std::int32_t CellCount = FieldSize * FieldSize;

// Every cell's value in the test files differs from its value in the field before loading, so
// each cell shows whether it was loaded.
std::int32_t FileValue(std::int32_t Cell) {
    return Cell % 2 == 0 ? sqObstacle : sqEmpty;
}
std::int32_t FieldValue(std::int32_t Cell) {
    return Cell % 2 == 0 ? sqEmpty : sqObstacle;
}

TPoint CellAt(std::int32_t Cell) {
    return {Cell / FieldSize, Cell % FieldSize};
}

void AppendCell(std::string& Bytes, std::int32_t Value) {
    const auto V = static_cast<std::uint32_t>(Value);
    for (int Shift = 0; Shift < 32; Shift += 8) {
        Bytes += static_cast<char>((V >> Shift) & 0xFFU);
    }
}

// The first Size bytes of a field file; past the last cell, bytes that are no cell code.
std::string FileOfSize(std::size_t Size) {
    std::string Bytes;
    for (std::int32_t Cell = 0; Cell < CellCount; ++Cell) {
        AppendCell(Bytes, FileValue(Cell));
    }
    Bytes.resize(Size, '\x07');
    return Bytes;
}

void PrepareField(TAcker& Field) {
    for (std::int32_t Cell = 0; Cell < CellCount; ++Cell) {
        Field.SetGridSquare(CellAt(Cell).X, CellAt(Cell).Y, FieldValue(Cell));
    }
}

// Empty when the first Loaded cells (x-major) hold the file's values and all others the field's.
std::string WrongCell(const TAcker& Field, std::int32_t Loaded) {
    for (std::int32_t Cell = 0; Cell < CellCount; ++Cell) {
        const TPoint P = CellAt(Cell);
        const std::int32_t Expected = Cell < Loaded ? FileValue(Cell) : FieldValue(Cell);
        if (Field.GetGridSquare(P.X, P.Y) != Expected) {
            return "cell " + std::to_string(P.X) + "," + std::to_string(P.Y) + " holds " +
                   std::to_string(Field.GetGridSquare(P.X, P.Y));
        }
    }
    return {};
}

void WriteBytes(const fs::path& Path, const std::string& Bytes) {
    std::ofstream(Path, std::ios::binary) << Bytes;
}

std::string ErrorOf(const std::function<void()>& Action) {
    try {
        Action();
    } catch (const EFileError& Error) {
        return Error.what();
    }
    return "(no error)";
}

// What this process has read from files so far, by the kernel's count.
std::uint64_t BytesReadSoFar() {
    std::ifstream Io("/proc/self/io");
    std::string Key;
    std::uint64_t Value = 0;
    while (Io >> Key >> Value) {
        if (Key == "rchar:") {
            return Value;
        }
    }
    ADD_FAILURE() << "no read count in /proc/self/io";
    return 0;
}

// Runs Action on a thread of its own and gives up waiting after a few seconds; Unblock is then
// called so that a stuck Action can end.
std::string ErrorWithin(const std::function<void()>& Action, const std::function<void()>& Unblock) {
    auto Done = std::async(std::launch::async, [&] { return ErrorOf(Action); });
    if (Done.wait_for(std::chrono::seconds(5)) == std::future_status::timeout) {
        Unblock();
        Done.wait();
        return "(blocked)";
    }
    return Done.get();
}

struct FieldFileInput : ::testing::Test {
    FieldFileInput() {
        const auto* Test = ::testing::UnitTest::GetInstance()->current_test_info();
        Folder = fs::absolute(fs::temp_directory_path()) /
                 ("wurmbahn-input-" + std::string(Test->name()) + "-" + std::to_string(::getpid()));
        fs::remove_all(Folder);
        fs::create_directories(Folder);
        PrepareField(Host.Acker);
    }
    ~FieldFileInput() override {
        std::error_code Ignored;
        fs::permissions(Folder, fs::perms::owner_all, fs::perm_options::add, Ignored);
        fs::remove_all(Folder, Ignored);
    }
    FieldFileInput(const FieldFileInput&) = delete;
    FieldFileInput& operator=(const FieldFileInput&) = delete;

    std::string PathOf(const std::string& Name) const { return (Folder / Name).string(); }
    // The file's full path as the error messages give it.
    std::string Shown(const std::string& Name) const {
        return (Folder / Name).lexically_normal().string();
    }
    void LoadThroughTheButton(const std::string& Name) {
        Host.OpenNames.push_back(Name);
        Host.Button5Click();
    }

    fs::path Folder;
    TScriptedHost Host;
};

TEST_F(FieldFileInput, ShortAndLongFilesLoadTheCellsTheyCover) {
    struct Case {
        const char* What;
        std::size_t Size;
        std::int32_t Loaded;
    };
    for (const auto& [What, Size, Loaded] : {
             Case{"empty", 0, 0},
             Case{"1 byte", 1, 0},
             Case{"3 bytes", 3, 0},
             Case{"100 bytes: column 0", 100, 25},
             Case{"2500 bytes: the whole field", 2500, CellCount},
             Case{"2504 bytes: the rest is ignored", 2504, CellCount},
         }) {
        SCOPED_TRACE(What);
        WriteBytes(Folder / "feld.ack", FileOfSize(Size));

        TAcker Field;
        Field.SetxCount(FieldSize);
        Field.SetyCount(FieldSize);
        PrepareField(Field);
        LoadFieldFile(Field, PathOf("feld.ack"));
        EXPECT_EQ(WrongCell(Field, Loaded), "");

        PrepareField(Host.Acker);
        const int Paints = Host.Paints;
        LoadThroughTheButton(PathOf("feld.ack"));
        EXPECT_EQ(WrongCell(Host.Acker, Loaded), "");
        EXPECT_EQ(Host.Paints, Paints + 1);
    }
}

TEST_F(FieldFileInput, FiftyMegabytesAreReadOnlyAsFarAsTheCellsGo) {
    WriteBytes(Folder / "gross.ack", FileOfSize(2504));
    fs::resize_file(Folder / "gross.ack", 50U << 20U);
    const std::uint64_t ReadBefore = BytesReadSoFar();
    const auto Start = std::chrono::steady_clock::now();
    LoadThroughTheButton(PathOf("gross.ack"));
    const auto Took = std::chrono::steady_clock::now() - Start;
    EXPECT_EQ(WrongCell(Host.Acker, CellCount), "");
    EXPECT_LT(BytesReadSoFar() - ReadBefore, 64U << 10U) << "bytes read";
    EXPECT_LT(Took, std::chrono::milliseconds(500));
}

TEST_F(FieldFileInput, AnyValueIsStoredAndThenKeptByTheNextLoad) {
    std::string Bytes;
    for (const std::int32_t Value : {-1, 7, INT_MAX}) {
        AppendCell(Bytes, Value);
    }
    WriteBytes(Folder / "fremd.ack", Bytes);
    Host.Acker.SetGridSquare(0, 0, sqObstacle);
    LoadThroughTheButton(PathOf("fremd.ack"));
    EXPECT_EQ(Host.Acker.GetGridSquare(0, 0), -1);
    EXPECT_EQ(Host.Acker.GetGridSquare(0, 1), 7);
    EXPECT_EQ(Host.Acker.GetGridSquare(0, 2), INT_MAX);
    EXPECT_EQ(Host.Acker.GetGridSquare(0, 3), FieldValue(3));

    // Only empty and obstacle cells take a value; these three are neither now.
    WriteBytes(Folder / "voll.ack", FileOfSize(2500));
    LoadThroughTheButton(PathOf("voll.ack"));
    EXPECT_EQ(Host.Acker.GetGridSquare(0, 0), -1);
    EXPECT_EQ(Host.Acker.GetGridSquare(0, 1), 7);
    EXPECT_EQ(Host.Acker.GetGridSquare(0, 2), INT_MAX);
    EXPECT_EQ(Host.Acker.GetGridSquare(0, 3), FileValue(3));
    EXPECT_EQ(Host.Acker.GetGridSquare(24, 24), FileValue(CellCount - 1));
}

TEST_F(FieldFileInput, WhatIsNoFieldFileIsRefusedWithoutBlocking) {
    fs::create_directory(Folder / "ordner.ack");
    ASSERT_EQ(::mkfifo(PathOf("rohr.ack").c_str(), 0600), 0) << std::strerror(errno);
    const auto GiveTheFifoAWriter = [&] {
        ::close(::open(PathOf("rohr.ack").c_str(), O_WRONLY | O_NONBLOCK));
    };
    struct Case {
        const char* What;
        std::string Name;
        std::string Error;
        // The button loads only a file that exists; for a missing one it does nothing.
        std::string ButtonError;
    };
    const std::string Dir = Shown("ordner.ack");
    const std::string Fifo = Shown("rohr.ack");
    const std::string Missing = Shown("fehlt/feld.ack");
    for (const auto& [What, Name, Error, ButtonError] : {
             Case{"a folder", PathOf("ordner.ack"),
                  "Datei " + Dir + " kann nicht geöffnet werden. " + std::strerror(EISDIR),
                  "Datei " + Dir + " kann nicht geöffnet werden. " + std::strerror(EISDIR)},
             Case{"a FIFO", PathOf("rohr.ack"),
                  "Datei " + Fifo + " kann nicht geöffnet werden. Keine reguläre Datei",
                  "Datei " + Fifo + " kann nicht geöffnet werden. Keine reguläre Datei"},
             Case{"a folder that does not exist", PathOf("fehlt/feld.ack"),
                  "Datei " + Missing + " kann nicht geöffnet werden. " + std::strerror(ENOENT),
                  "(no error)"},
         }) {
        SCOPED_TRACE(What);
        const std::string Before = Host.Picture();
        EXPECT_EQ(ErrorWithin([&] { LoadFieldFile(Host.Acker, Name); }, GiveTheFifoAWriter), Error);
        EXPECT_EQ(ErrorWithin([&] { LoadThroughTheButton(Name); }, GiveTheFifoAWriter),
                  ButtonError);
        EXPECT_EQ(Host.Picture(), Before);
    }
}

TEST_F(FieldFileInput, NameWithSpacesUmlautsAndALeadingDashSavesAndLoads) {
    const std::string Name = "-mein Feld mit Ä, ö und ß";
    Host.SaveNames.push_back(PathOf(Name));
    Host.Button3Click();
    ASSERT_TRUE(fs::is_regular_file(Folder / (Name + ".ack")));
    EXPECT_EQ(fs::file_size(Folder / (Name + ".ack")), 2500U);

    Host.Button4Click();
    LoadThroughTheButton(PathOf(Name + ".ack"));
    for (std::int32_t Cell = 0; Cell < CellCount; ++Cell) {
        EXPECT_EQ(Host.Acker.GetGridSquare(CellAt(Cell).X, CellAt(Cell).Y), FieldValue(Cell))
            << "cell " << Cell;
    }
}

TEST_F(FieldFileInput, FailedSavesNameTheFileAndTheReason) {
    fs::create_directory(Folder / "ordner.ack");
    const std::string TooLong = std::string(252, 'x') + ".ack";
    struct Case {
        const char* What;
        std::string Chosen;
        std::string Error;
    };
    for (const auto& [What, Chosen, Error] : {
             Case{"a name that is a folder", PathOf("ordner"),
                  "Datei \"" + Shown("ordner.ack") + "\" kann nicht erstellt werden. " +
                      std::strerror(EISDIR)},
             Case{"a folder that does not exist", PathOf("fehlt/feld"),
                  "Datei \"" + Shown("fehlt/feld.ack") + "\" kann nicht erstellt werden. " +
                      std::strerror(ENOENT)},
         }) {
        SCOPED_TRACE(What);
        Host.SaveNames.push_back(Chosen);
        EXPECT_EQ(ErrorOf([&] { Host.Button3Click(); }), Error);
        EXPECT_TRUE(Host.Questions.empty()) << "nothing to overwrite";
    }
    EXPECT_TRUE(fs::is_empty(Folder / "ordner.ack"));

    // Straight to the writer: the button would append ".ack" and create a file in /dev.
    EXPECT_EQ(ErrorOf([&] { SaveFieldFile(Host.Acker, "/dev/full"); }),
              "Datei \"/dev/full\" kann nicht geschrieben werden. " +
                  std::string(std::strerror(ENOSPC)));
    EXPECT_TRUE(fs::is_character_file("/dev/full"));

    // 256 characters are one more than a file name may have. Whether the system refuses the name
    // when the file is created or when it is put in place is its choice; either way the message
    // names the file and the reason.
    Host.SaveNames.push_back(PathOf(TooLong.substr(0, 252)));
    const std::string Refused = ErrorOf([&] { Host.Button3Click(); });
    EXPECT_TRUE(Refused.starts_with("Datei \"" + Shown(TooLong) + "\" kann nicht ")) << Refused;
    EXPECT_TRUE(Refused.ends_with(std::strerror(ENAMETOOLONG))) << Refused;
    EXPECT_EQ(std::distance(fs::directory_iterator(Folder), fs::directory_iterator()), 1)
        << "nothing left but the folder";
}

TEST_F(FieldFileInput, NameOfTwoHundredFiftyFiveCharactersIsSavedAndLoaded) {
    const std::string Longest = std::string(251, 'x') + ".ack";
    Host.SaveNames.push_back(PathOf(Longest.substr(0, 251)));
    Host.Button3Click();
    ASSERT_TRUE(fs::is_regular_file(Folder / Longest));
    Host.Button4Click();
    LoadThroughTheButton(PathOf(Longest));
    EXPECT_EQ(WrongCell(Host.Acker, 0), "");
}

TEST_F(FieldFileInput, ReadOnlyFolderRefusesTheSave) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root may write into a read-only folder, so there is nothing to refuse";
    }
    fs::permissions(Folder, fs::perms::owner_read | fs::perms::owner_exec);
    Host.SaveNames.push_back(PathOf("feld"));
    EXPECT_EQ(ErrorOf([&] { Host.Button3Click(); }), "Datei \"" + Shown("feld.ack") +
                                                         "\" kann nicht erstellt werden. " +
                                                         std::strerror(EACCES));
    fs::permissions(Folder, fs::perms::owner_all);
    EXPECT_TRUE(fs::is_empty(Folder));
}

} // namespace
