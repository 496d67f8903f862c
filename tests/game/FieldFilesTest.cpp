// The field-file format, and files read and written: what loads, what saves, and for bad input a
// clear German error naming the file and the reason, or the partial load the rules describe;
// never a crash or a hang.

#include "FieldFileFixtures.h"
#include "ScriptedHost.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>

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

// The first Size bytes of a field file; past the last cell, bytes that are no cell code.
std::string FileOfSize(std::size_t Size) {
    std::string Bytes = Cells([](auto x, auto y) { return FileValue(x * FieldSize + y); });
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

// Caps the size of any file this process writes, so a save fails half-way as on a full disk,
// even for root.
class TFileSizeLimit {
public:
    explicit TFileSizeLimit(rlim_t Bytes) {
        ::getrlimit(RLIMIT_FSIZE, &Old);
        OldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit Capped = Old;
        Capped.rlim_cur = Bytes;
        ::setrlimit(RLIMIT_FSIZE, &Capped);
    }
    ~TFileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &Old);
        std::signal(SIGXFSZ, OldHandler);
    }
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

private:
    rlimit Old{};
    void (*OldHandler)(int) = nullptr;
};

// The field starts prepared for the loading tests; the host saves and loads through the buttons.
struct FieldFiles : ::testing::Test {
    FieldFiles() { PrepareField(Host.Acker); }

    void LoadThroughTheButton(const std::string& Name) {
        Host.OpenNames.push_back(Name);
        Host.Button5Click();
    }
    void SaveThroughTheButton(const std::string& Chosen) {
        Host.SaveNames.push_back(Folder.PathOf(Chosen));
        Host.Button3Click();
    }

    TTempFolder Folder;
    TScriptedHost Host;
};

using FieldFileErrors = FieldFiles;

TEST(FieldFileFormat, CornerObstaclesGiveTheKnownBytes) {
    TAcker Field;
    Field.SetxCount(FieldSize);
    Field.SetyCount(FieldSize);
    Field.SetGridSquare(0, 0, sqObstacle);
    Field.SetGridSquare(24, 24, sqObstacle);
    std::ostringstream Out;
    WriteField(Field, Out);
    std::string Expected(FieldFileSize, '\0');
    Expected[0] = '\x03';
    Expected[FieldFileSize - 4] = '\x03';
    EXPECT_EQ(Out.str(), Expected);
}

TEST(FieldFileFormat, CellsAreXMajorLittleEndianAndMarksAreWrittenAsEmpty) {
    TAcker Field;
    Field.SetxCount(4);
    Field.SetyCount(3);
    Field.SetGridSquare(2, 0, sqObstacle);
    Field.SetGridSquare(3, 2, sqObstacle);
    Field.SetGridSquare(0, 1, sqSnake);
    Field.SetGridSquare(1, 0, sqFood);
    Field.SetGridSquare(1, 1, sqHead);
    Field.SetGridSquare(2, 1, 7);
    std::ostringstream Out;
    WriteField(Field, Out);
    std::string Expected(48, '\0');
    Expected[24] = '\x03';
    Expected[44] = '\x03';
    EXPECT_EQ(Out.str(), Expected);
    EXPECT_EQ(Field.GetGridSquare(1, 0), sqFood) << "writing leaves the field alone";
    EXPECT_EQ(Field.GetGridSquare(2, 1), 7);

    Field.SetGridSquare(0, 1, sqEmpty);
    std::istringstream In(std::string("\x04\x03\x02\x01"
                                      "\xFF\xFF\xFF\xFF"
                                      "\x03\0\0\0"
                                      "\x05\0\0\0"
                                      "\x05\0\0\0"
                                      "\x06\0\0",
                                      23));
    ReadField(Field, In);
    EXPECT_EQ(Field.GetGridSquare(0, 0), 0x01020304);
    EXPECT_EQ(Field.GetGridSquare(0, 1), -1);
    EXPECT_EQ(Field.GetGridSquare(0, 2), sqObstacle);
    EXPECT_EQ(Field.GetGridSquare(1, 0), sqFood) << "marks skip their value";
    EXPECT_EQ(Field.GetGridSquare(1, 1), sqHead);
    EXPECT_EQ(Field.GetGridSquare(1, 2), sqEmpty) << "three bytes are no cell";
    EXPECT_EQ(Field.GetGridSquare(2, 0), sqObstacle) << "past the end, cells keep their value";
}

TEST(FieldFileFormat, NameRule) {
    struct Case {
        const char* Chosen;
        const char* Saved;
    };
    for (const auto& [Chosen, Saved] :
         {Case{"feld", "feld.ack"}, Case{"feld.txt", "feld.txt.ack"}, Case{"Feld.ACK", "Feld.ACK"},
          Case{"/home/a/feld.aCk", "/home/a/feld.aCk"}, Case{"feld.ack.txt", "feld.ack.txt.ack"},
          Case{"feld.acks", "feld.acks.ack"}, Case{"feld.", "feld..ack"},
          Case{"/tmp/dir.d/feld", "/tmp/dir.d/feld.ack"},
          Case{"/tmp/x.ack/feld", "/tmp/x.ack/feld.ack"}, Case{"../feld", "../feld.ack"}}) {
        EXPECT_EQ(WithAckExtension(Chosen), Saved) << Chosen;
    }
}

TEST_F(FieldFiles, ShortAndLongFilesLoadTheCellsTheyCover) {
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
        LoadFieldFile(Field, Folder.PathOf("feld.ack"));
        EXPECT_EQ(WrongCell(Field, Loaded), "");

        PrepareField(Host.Acker);
        const int Paints = Host.Paints;
        LoadThroughTheButton(Folder.PathOf("feld.ack"));
        EXPECT_EQ(WrongCell(Host.Acker, Loaded), "");
        EXPECT_EQ(Host.Paints, Paints + 1);
    }
}

TEST_F(FieldFiles, FiftyMegabytesAreReadOnlyAsFarAsTheCellsGo) {
    WriteBytes(Folder / "gross.ack", FileOfSize(2504));
    fs::resize_file(Folder / "gross.ack", 50U << 20U);
    const std::uint64_t ReadBefore = BytesReadSoFar();
    const auto Start = std::chrono::steady_clock::now();
    LoadThroughTheButton(Folder.PathOf("gross.ack"));
    const auto Took = std::chrono::steady_clock::now() - Start;
    EXPECT_EQ(WrongCell(Host.Acker, CellCount), "");
    EXPECT_LT(BytesReadSoFar() - ReadBefore, 64U << 10U) << "bytes read";
    EXPECT_LT(Took, std::chrono::milliseconds(500));
}

TEST_F(FieldFiles, AnyValueIsStoredAndThenKeptByTheNextLoad) {
    WriteBytes(
        Folder / "fremd.ack",
        Cells([](auto, auto y) { return y == 0 ? -1 : (y == 1 ? 7 : INT_MAX); }, 1).substr(0, 12));
    Host.Acker.SetGridSquare(0, 0, sqObstacle);
    LoadThroughTheButton(Folder.PathOf("fremd.ack"));
    EXPECT_EQ(Host.Acker.GetGridSquare(0, 0), -1);
    EXPECT_EQ(Host.Acker.GetGridSquare(0, 1), 7);
    EXPECT_EQ(Host.Acker.GetGridSquare(0, 2), INT_MAX);
    EXPECT_EQ(Host.Acker.GetGridSquare(0, 3), FieldValue(3));

    // Only empty and obstacle cells take a value; these three are neither now.
    WriteBytes(Folder / "voll.ack", FileOfSize(2500));
    LoadThroughTheButton(Folder.PathOf("voll.ack"));
    EXPECT_EQ(Host.Acker.GetGridSquare(0, 0), -1);
    EXPECT_EQ(Host.Acker.GetGridSquare(0, 1), 7);
    EXPECT_EQ(Host.Acker.GetGridSquare(0, 2), INT_MAX);
    EXPECT_EQ(Host.Acker.GetGridSquare(0, 3), FileValue(3));
    EXPECT_EQ(Host.Acker.GetGridSquare(24, 24), FileValue(CellCount - 1));
}

TEST_F(FieldFiles, NameWithSpacesUmlautsAndALeadingDashSavesAndLoads) {
    const std::string Name = "-mein Feld mit Ä, ö und ß";
    SaveThroughTheButton(Name);
    ASSERT_TRUE(fs::is_regular_file(Folder / (Name + ".ack")));
    EXPECT_EQ(fs::file_size(Folder / (Name + ".ack")), 2500U);

    Host.Button4Click();
    LoadThroughTheButton(Folder.PathOf(Name + ".ack"));
    for (std::int32_t Cell = 0; Cell < CellCount; ++Cell) {
        EXPECT_EQ(Host.Acker.GetGridSquare(CellAt(Cell).X, CellAt(Cell).Y), FieldValue(Cell))
            << "cell " << Cell;
    }
}

TEST_F(FieldFiles, NameOfTwoHundredFiftyFiveCharactersIsSavedAndLoaded) {
    const std::string Longest = std::string(251, 'x') + ".ack";
    SaveThroughTheButton(Longest.substr(0, 251));
    ASSERT_TRUE(fs::is_regular_file(Folder / Longest));
    Host.Button4Click();
    LoadThroughTheButton(Folder.PathOf(Longest));
    EXPECT_EQ(WrongCell(Host.Acker, 0), "");
}

TEST_F(FieldFileErrors, FailedSavesNameTheFileAndTheReasonAndKeepTheOldOne) {
    Host.Draw({"#"});
    const std::string Old = "alte Feld-Datei";
    WriteBytes(Folder / "alt.ack", Old);
    fs::create_directory(Folder / "ordner.ack");
    WriteBytes(Folder / "ordner.ack" / "drin", Old);
    fs::create_symlink("/dev/full", Folder / "voll.ack");
    const std::string TooLong = std::string(252, 'x');
    const auto Created = [&](const std::string& Name, int Error) {
        return "Datei \"" + Folder.Shown(Name) + "\" kann nicht erstellt werden. " +
               std::strerror(Error);
    };
    const auto Written = [&](const std::string& Name, int Error) {
        return "Datei \"" + Folder.Shown(Name) + "\" kann nicht geschrieben werden. " +
               std::strerror(Error);
    };
    struct Case {
        const char* What;
        std::function<void()> Save;
        std::string Error;
        bool Asked; // whether the overwrite question came first
    };
    for (const auto& [What, Save, Error, Asked] : {
             Case{"a name that is a folder", [&] { SaveThroughTheButton("ordner"); },
                  Created("ordner.ack", EISDIR), false},
             Case{"a folder that does not exist", [&] { SaveThroughTheButton("fehlt/feld"); },
                  Created("fehlt/feld.ack", ENOENT), false},
             Case{"a link to a full device", [&] { SaveThroughTheButton("voll"); },
                  Written("voll.ack", ENOSPC), true},
             // Straight to the writer: the button would append ".ack" and create a file in /dev.
             Case{"a full device", [&] { SaveFieldFile(Host.Acker, "/dev/full"); },
                  "Datei \"/dev/full\" kann nicht geschrieben werden. " +
                      std::string(std::strerror(ENOSPC)),
                  false},
             Case{"a disk that fills up half-way",
                  [&] {
                      const TFileSizeLimit Limit(1000);
                      SaveThroughTheButton("alt");
                  },
                  Written("alt.ack", EFBIG), true},
         }) {
        SCOPED_TRACE(What);
        Host.Answers = {true};
        const std::size_t Questions = Host.Questions.size();
        EXPECT_EQ(ErrorOf(Save), Error);
        EXPECT_EQ(Host.Questions.size(), Questions + (Asked ? 1U : 0U));
    }
    // 256 bytes are one more than a file name may have. Whether the system refuses the name when
    // the file is created or when it is put in place is its choice; either way the message names
    // the file and the reason.
    const std::string Refused = ErrorOf([&] { SaveThroughTheButton(TooLong); });
    EXPECT_TRUE(Refused.starts_with("Datei \"" + Folder.Shown(TooLong + ".ack") + "\" kann nicht "))
        << Refused;
    EXPECT_TRUE(Refused.ends_with(std::strerror(ENAMETOOLONG))) << Refused;
    EXPECT_EQ(ReadBytes(Folder / "alt.ack"), Old);
    EXPECT_EQ(ReadBytes(Folder / "ordner.ack" / "drin"), Old);
    EXPECT_TRUE(fs::is_character_file("/dev/full")) << "the device node stays";
    EXPECT_EQ(Folder.Names(), (std::vector<std::string>{"alt.ack", "ordner.ack", "voll.ack"}))
        << "nothing half-written is left";
}

TEST_F(FieldFileErrors, ReadOnlyFolderKeepsTheOldFile) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root writes into read-only folders anyway";
    }
    const std::string Old = "alte Feld-Datei";
    WriteBytes(Folder / "alt.ack", Old);
    fs::permissions(Folder.Path, fs::perms::owner_read | fs::perms::owner_exec);
    for (const std::string Name : {"alt", "neu"}) {
        SCOPED_TRACE(Name);
        Host.Answers = {true};
        EXPECT_EQ(ErrorOf([&] { SaveThroughTheButton(Name); }),
                  "Datei \"" + Folder.Shown(Name + ".ack") + "\" kann nicht erstellt werden. " +
                      std::strerror(EACCES));
    }
    EXPECT_EQ(ReadBytes(Folder / "alt.ack"), Old);
    EXPECT_EQ(Folder.Names(), std::vector<std::string>{"alt.ack"});
}

TEST_F(FieldFileErrors, TheErrorNamesTheFullPathOfARelativeName) {
    const fs::path Before = fs::current_path();
    fs::current_path(Folder.Path);
    const std::string Error = ErrorOf([&] {
        Host.SaveNames.push_back("fehlt/../fehlt/feld");
        Host.Button3Click();
    });
    fs::current_path(Before);
    EXPECT_EQ(Error, "Datei \"" + Folder.Shown("fehlt/feld.ack") +
                         "\" kann nicht erstellt werden. " + std::strerror(ENOENT));
}

TEST_F(FieldFileErrors, WhatIsNoFieldFileIsRefusedWithoutBlocking) {
    fs::create_directory(Folder / "ordner.ack");
    ASSERT_EQ(::mkfifo(Folder.PathOf("rohr.ack").c_str(), 0600), 0) << std::strerror(errno);
    const auto GiveTheFifoAWriter = [&] {
        ::close(::open(Folder.PathOf("rohr.ack").c_str(), O_WRONLY | O_NONBLOCK));
    };
    const auto Refused = [&](const std::string& Shown, const std::string& Reason) {
        return "Datei " + Shown + " kann nicht geöffnet werden. " + Reason;
    };
    struct Case {
        const char* What;
        std::string Name;
        std::string Error;
        // The button loads only a file that exists; for a missing one it does nothing.
        std::string ButtonError;
    };
    for (const auto& [What, Name, Error, ButtonError] : {
             Case{"a folder", Folder.PathOf("ordner.ack"),
                  Refused(Folder.Shown("ordner.ack"), std::strerror(EISDIR)),
                  Refused(Folder.Shown("ordner.ack"), std::strerror(EISDIR))},
             Case{"a FIFO", Folder.PathOf("rohr.ack"),
                  Refused(Folder.Shown("rohr.ack"), "Keine reguläre Datei"),
                  Refused(Folder.Shown("rohr.ack"), "Keine reguläre Datei")},
             Case{"a device", "/dev/zero", Refused("/dev/zero", "Keine reguläre Datei"),
                  Refused("/dev/zero", "Keine reguläre Datei")},
             Case{"a file that does not exist", Folder.PathOf("gibtsnicht.ack"),
                  Refused(Folder.Shown("gibtsnicht.ack"), std::strerror(ENOENT)), "(no error)"},
             Case{"a folder that does not exist", Folder.PathOf("fehlt/feld.ack"),
                  Refused(Folder.Shown("fehlt/feld.ack"), std::strerror(ENOENT)), "(no error)"},
         }) {
        SCOPED_TRACE(What);
        Host.Acker.SetGridSquare(5, 5, sqObstacle);
        const std::string Before = Host.Picture();
        EXPECT_EQ(ErrorWithin([&] { LoadFieldFile(Host.Acker, Name); }, GiveTheFifoAWriter), Error);
        EXPECT_EQ(ErrorWithin([&] { LoadThroughTheButton(Name); }, GiveTheFifoAWriter),
                  ButtonError);
        EXPECT_EQ(Host.Picture(), Before);
    }
}

} // namespace
