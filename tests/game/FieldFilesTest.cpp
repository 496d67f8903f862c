#include "FieldFiles.h"

#include "ScriptedHost.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <iterator>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const std::string Overwrite = "Datei existiert bereits. Überschreiben?";
constexpr std::size_t FieldFileSize = FieldSize * FieldSize * 4;

// The file format written out by hand: each value's four bytes, lowest first.
std::string Cells(const std::function<std::int32_t(std::int32_t x, std::int32_t y)>& Value,
                  std::int32_t Columns = FieldSize) {
    std::string Bytes;
    for (std::int32_t x = 0; x < Columns; ++x) {
        for (std::int32_t y = 0; y < FieldSize; ++y) {
            const auto V = static_cast<std::uint32_t>(Value(x, y));
            for (int Shift = 0; Shift < 32; Shift += 8) {
                Bytes += static_cast<char>((V >> Shift) & 0xFFU);
            }
        }
    }
    return Bytes;
}

std::string ReadBytes(const fs::path& Path) {
    std::ifstream In(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}

void WriteBytes(const fs::path& Path, const std::string& Bytes) {
    std::ofstream(Path, std::ios::binary) << Bytes;
}

std::int32_t CellInFile(const std::string& Bytes, std::int32_t x, std::int32_t y) {
    const auto At = static_cast<std::size_t>((x * FieldSize + y) * 4);
    std::uint32_t V = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        V |= static_cast<std::uint32_t>(static_cast<unsigned char>(Bytes.at(At + i))) << (8 * i);
    }
    return static_cast<std::int32_t>(V);
}

std::string ErrorOf(const std::function<void()>& Action) {
    try {
        Action();
    } catch (const EFileError& Error) {
        return Error.what();
    }
    ADD_FAILURE() << "no EFileError was thrown";
    return {};
}

// A fresh folder per test, removed afterwards even when it was made read-only.
class TTempFolder {
public:
    TTempFolder() {
        const auto* Test = ::testing::UnitTest::GetInstance()->current_test_info();
        Path = fs::temp_directory_path() /
               ("wurmbahn-" + std::string(Test->name()) + "-" + std::to_string(::getpid()));
        fs::remove_all(Path);
        fs::create_directories(Path);
    }
    ~TTempFolder() {
        std::error_code Ignored;
        fs::permissions(Path, fs::perms::owner_all, fs::perm_options::add, Ignored);
        fs::remove_all(Path, Ignored);
    }
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;

    fs::path operator/(const std::string& Name) const { return Path / Name; }
    std::vector<std::string> Names() const {
        std::vector<std::string> Result;
        for (const auto& Entry : fs::directory_iterator(Path)) {
            Result.push_back(Entry.path().filename().string());
        }
        std::sort(Result.begin(), Result.end());
        return Result;
    }

    fs::path Path;
};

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

struct FieldFiles : ::testing::Test {
    TScriptedHost Host;
    TTempFolder Folder;

    std::string PathOf(const std::string& Name) const { return (Folder / Name).string(); }

    void Save(const std::string& Name) {
        Host.SaveNames.push_back(PathOf(Name));
        Host.Button3Click();
    }
    void Load(const std::string& Name) {
        Host.OpenNames.push_back(PathOf(Name));
        Host.Button5Click();
    }
    // A game whose next step is known: snake heading down in column 3, food at (20, 10).
    void StartGame() {
        Host.Button1Click();
        Host.PlaceSnake({{3, 3}, {3, 2}, {3, 1}}, {0, 1});
        Host.PlaceFood({20, 10});
    }
};

TEST_F(FieldFiles, PressTogglesObstaclesAndLeavesSnakeAndFood) {
    StartGame();
    Host.Draw({"#."});
    const std::string Before = Host.Picture();
    for (const TPoint P :
         {TPoint{0, 0}, TPoint{1, 0}, TPoint{3, 3}, TPoint{3, 2}, TPoint{20, 10}}) {
        Host.ShapesClick(P.X, P.Y);
    }
    EXPECT_EQ(Host.Picture(1, 2), ".#\n");
    Host.ShapesClick(0, 0);
    Host.ShapesClick(1, 0);
    EXPECT_EQ(Host.Picture(), Before) << "a second press undoes the first; marks never change";
    EXPECT_EQ(Host.Paints, 7);
    EXPECT_THROW(Host.ShapesClick(FieldSize, 0), EAccessViolation);
}

TEST_F(FieldFiles, NewFieldRemovesOnlyObstaclesDuringAGame) {
    StartGame();
    Host.Draw({"#.#", "..#"});
    Host.Acker.SetGridSquare(24, 24, sqObstacle);
    Host.Acker.SetGridSquare(7, 7, 9);
    Host.Button4Click();
    EXPECT_EQ(Host.Picture(2, 3), "...\n...\n");
    EXPECT_EQ(Host.Acker.GetGridSquare(24, 24), sqEmpty);
    EXPECT_EQ(Host.Acker.GetGridSquare(7, 7), 9);
    EXPECT_EQ(Host.BrokenInvariant(), "");
    EXPECT_EQ(Host.Acker.GetGridSquare(20, 10), sqFood);
    EXPECT_TRUE(Host.Running);
    EXPECT_EQ(Host.Paints, 1);
}

TEST(FieldFormat, CornerObstaclesGiveTheKnownBytes) {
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

TEST(FieldFormat, CellsAreXMajorLittleEndianAndMarksAreWrittenAsEmpty) {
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

TEST(FieldFormat, NameRule) {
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

TEST_F(FieldFiles, SaveAppendsTheExtensionAndAsksAboutTheFinalName) {
    Host.Draw({"#"});
    Save("Feld.ACK");
    Save("feld");
    EXPECT_EQ(Folder.Names(), (std::vector<std::string>{"Feld.ACK", "feld.ack"}));
    EXPECT_TRUE(Host.Questions.empty());

    const std::string Old = ReadBytes(Folder / "feld.ack");
    Host.Draw({".#"});
    Host.Answers = {false};
    Save("feld");
    EXPECT_EQ(Host.Questions, std::vector<std::string>{Overwrite});
    EXPECT_EQ(ReadBytes(Folder / "feld.ack"), Old) << "declined: the old file stays";

    Host.Answers = {true};
    Save("feld");
    EXPECT_EQ(Host.Questions.size(), 2U);
    const std::string New = ReadBytes(Folder / "feld.ack");
    ASSERT_EQ(New.size(), FieldFileSize);
    EXPECT_EQ(CellInFile(New, 0, 0), sqEmpty);
    EXPECT_EQ(CellInFile(New, 1, 0), sqObstacle);
    EXPECT_EQ(Folder.Names(), (std::vector<std::string>{"Feld.ACK", "feld.ack"}))
        << "no temporary is left behind";

    Host.SaveNames.push_back(std::nullopt);
    Host.Button3Click();
    EXPECT_EQ(Host.Questions.size(), 2U) << "a cancelled dialog does nothing";
    EXPECT_EQ(ReadBytes(Folder / "feld.ack"), New);
}

TEST_F(FieldFiles, RoundTripThroughTheButtons) {
    for (std::int32_t x = 0; x < FieldSize; ++x) {
        for (std::int32_t y = 0; y < FieldSize; ++y) {
            if ((x * 7 + y * 3) % 5 == 0 || x == y) {
                Host.ShapesClick(x, y);
            }
        }
    }
    const std::string Built = Host.Picture();
    Save("runde");
    Host.Button4Click();
    EXPECT_NE(Host.Picture(), Built);
    Load("runde.ack");
    EXPECT_EQ(Host.Picture(), Built);
    EXPECT_EQ(ReadBytes(Folder / "runde.ack").size(), FieldFileSize);
}

TEST_F(FieldFiles, AHundredByteFileSetsColumnZeroOnly) {
    Host.Acker.SetGridSquare(0, 3, sqObstacle);
    Host.Acker.SetGridSquare(1, 0, sqObstacle);
    Host.Acker.SetGridSquare(24, 24, sqObstacle);
    const std::string Before = Host.Picture();
    WriteBytes(Folder / "kurz.ack", Cells([](auto, auto y) { return y % 2 == 0 ? 3 : 0; }, 1));
    ASSERT_EQ(ReadBytes(Folder / "kurz.ack").size(), 100U);
    Load("kurz.ack");
    std::string Expected = Before;
    for (std::int32_t y = 0; y < FieldSize; ++y) {
        Expected[static_cast<std::size_t>(y * (FieldSize + 1))] = y % 2 == 0 ? '#' : '.';
    }
    EXPECT_EQ(Host.Picture(), Expected);
    EXPECT_EQ(Host.Paints, 1);
}

TEST_F(FieldFiles, ValuesOutsideTheCodesAreStoredAndThenStay) {
    WriteBytes(Folder / "sieben.ack",
               Cells([](auto x, auto y) { return x == 2 && y == 3 ? 7 : sqObstacle; }) + "tail");
    Load("sieben.ack");
    EXPECT_EQ(Host.Acker.GetGridSquare(2, 3), 7);
    EXPECT_EQ(Host.Acker.GetGridSquare(24, 24), sqObstacle) << "bytes past the last cell ignored";
    Host.ShapesClick(2, 3);
    Host.Button4Click();
    EXPECT_EQ(Host.Acker.GetGridSquare(2, 3), 7) << "neither the editor nor clearing touch it";
    Save("zurueck");
    EXPECT_EQ(CellInFile(ReadBytes(Folder / "zurueck.ack"), 2, 3), sqEmpty);
}

TEST_F(FieldFiles, LoadingDuringAGameSkipsTheMarksAndLoadsTheRest) {
    StartGame();
    Host.Timer1Timer();
    WriteBytes(Folder / "mauer.ack", Cells([](auto x, auto) { return x == 3 || x == 20 ? 3 : 0; }));
    Load("mauer.ack");
    std::string Expected;
    for (std::int32_t y = 0; y < FieldSize; ++y) {
        std::string Row(FieldSize, '.');
        Row[3] = y == 4 ? 'H' : (y == 2 || y == 3 ? 'o' : '#');
        Row[20] = y == 10 ? '*' : '#';
        Expected += Row + '\n';
    }
    EXPECT_EQ(Host.Picture(), Expected);
    EXPECT_EQ(Host.BrokenInvariant(), "");
    EXPECT_TRUE(Host.Running);
    Host.FormKeyPress(U'd');
    Host.Timer1Timer();
    EXPECT_TRUE(Host.Running);
    EXPECT_EQ(Host.Segments(), (std::vector<TPoint>{{4, 4}, {3, 4}, {3, 3}}));
    EXPECT_EQ(Host.BrokenInvariant(), "");
}

TEST_F(FieldFiles, LoadingAfterAGameOverSkipsTheLastMarksOnly) {
    StartGame();
    Host.Acker.SetGridSquare(3, 4, sqObstacle);
    Host.Timer1Timer();
    ASSERT_FALSE(Host.Running);
    WriteBytes(Folder / "zahlen.ack", Cells([](auto x, auto y) { return 100 + x * 25 + y; }));
    Load("zahlen.ack");
    for (std::int32_t x = 0; x < FieldSize; ++x) {
        for (std::int32_t y = 0; y < FieldSize; ++y) {
            const bool Marked = (x == 3 && y >= 1 && y <= 3) || (x == 20 && y == 10);
            if (!Marked) {
                EXPECT_EQ(Host.Acker.GetGridSquare(x, y), 100 + x * 25 + y) << x << "," << y;
            }
        }
    }
    EXPECT_EQ(Host.Acker.GetGridSquare(3, 3), sqHead);
    EXPECT_EQ(Host.Acker.GetGridSquare(3, 2), sqSnake);
    EXPECT_EQ(Host.Acker.GetGridSquare(3, 1), sqSnake);
    EXPECT_EQ(Host.Acker.GetGridSquare(20, 10), sqFood);
}

TEST_F(FieldFiles, SavingDuringAGameKeepsTheFoodAndTheGame) {
    StartGame();
    Host.Draw({"#"});
    Host.Timer1Timer();
    const std::string Game = Host.Picture();
    Save("spiel");
    EXPECT_EQ(Host.Picture(), Game);
    EXPECT_FALSE(Host.NeedFood);
    const std::string Bytes = ReadBytes(Folder / "spiel.ack");
    ASSERT_EQ(Bytes.size(), FieldFileSize);
    EXPECT_EQ(CellInFile(Bytes, 0, 0), sqObstacle);
    EXPECT_EQ(CellInFile(Bytes, 3, 4), sqEmpty) << "the head is not saved";
    EXPECT_EQ(CellInFile(Bytes, 20, 10), sqEmpty) << "the food is not saved";
    for (int Step = 0; Step < 3; ++Step) {
        Host.Timer1Timer();
    }
    EXPECT_TRUE(Host.Running);
    EXPECT_EQ(Host.BrokenInvariant(), "");
    EXPECT_EQ(Host.Acker.GetGridSquare(20, 10), sqFood);
}

TEST_F(FieldFiles, FailedSavesReportTheFileAndKeepTheOldOne) {
    Host.Draw({"#"});
    const std::string Old = "alte Feld-Datei";
    WriteBytes(Folder / "alt.ack", Old);
    fs::create_directory(Folder / "ordner.ack");
    WriteBytes(Folder / "ordner.ack" / "drin", Old);
    fs::create_symlink("/dev/full", Folder / "voll.ack");
    const std::string At = fs::canonical(Folder.Path).string() + "/";

    EXPECT_EQ(ErrorOf([&] { Save("ordner"); }), "Datei \"" + At +
                                                    "ordner.ack\" kann nicht erstellt werden. " +
                                                    std::strerror(EISDIR));
    EXPECT_EQ(ReadBytes(Folder / "ordner.ack" / "drin"), Old);
    EXPECT_TRUE(Host.Questions.empty()) << "a folder is no file to overwrite";

    Host.Answers = {true};
    EXPECT_EQ(ErrorOf([&] { Save("voll"); }), "Datei \"" + At +
                                                  "voll.ack\" kann nicht geschrieben werden. " +
                                                  std::strerror(ENOSPC));
    EXPECT_TRUE(fs::is_character_file("/dev/full")) << "the device node stays";

    EXPECT_EQ(ErrorOf([&] { Save("fehlt/feld"); }),
              "Datei \"" + At + "fehlt/feld.ack\" kann nicht erstellt werden. " +
                  std::strerror(ENOENT));

    Host.Answers = {true};
    {
        const TFileSizeLimit Limit(1000);
        EXPECT_EQ(ErrorOf([&] { Save("alt"); }), "Datei \"" + At +
                                                     "alt.ack\" kann nicht geschrieben werden. " +
                                                     std::strerror(EFBIG));
    }
    EXPECT_EQ(ReadBytes(Folder / "alt.ack"), Old);
    EXPECT_EQ(Folder.Names(), (std::vector<std::string>{"alt.ack", "ordner.ack", "voll.ack"}))
        << "nothing half-written is left";
}

TEST_F(FieldFiles, ReadOnlyFolderKeepsTheOldFile) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root writes into read-only folders anyway";
    }
    const std::string Old = "alte Feld-Datei";
    WriteBytes(Folder / "alt.ack", Old);
    fs::permissions(Folder.Path, fs::perms::owner_read | fs::perms::owner_exec);
    Host.Answers = {true};
    EXPECT_EQ(ErrorOf([&] { Save("alt"); }), "Datei \"" + fs::canonical(Folder.Path).string() +
                                                 "/alt.ack\" kann nicht erstellt werden. " +
                                                 std::strerror(EACCES));
    EXPECT_EQ(ReadBytes(Folder / "alt.ack"), Old);
    EXPECT_EQ(Folder.Names(), std::vector<std::string>{"alt.ack"});
}

TEST_F(FieldFiles, TheErrorNamesTheFullPathOfARelativeName) {
    const fs::path Before = fs::current_path();
    fs::current_path(Folder.Path);
    const std::string Error = ErrorOf([&] {
        Host.SaveNames.push_back("fehlt/../fehlt/feld");
        Host.Button3Click();
    });
    fs::current_path(Before);
    EXPECT_EQ(Error, "Datei \"" + fs::canonical(Folder.Path).string() +
                         "/fehlt/feld.ack\" kann nicht erstellt werden. " + std::strerror(ENOENT));
}

TEST_F(FieldFiles, LoadReadsOnlyRegularFilesAndNeverBlocks) {
    ASSERT_EQ(::mkfifo(PathOf("rohr.ack").c_str(), 0600), 0) << std::strerror(errno);
    fs::create_directory(Folder / "ordner.ack");
    const std::string At = fs::canonical(Folder.Path).string() + "/";
    struct Case {
        std::string Name;
        std::string Error;
    };
    for (const auto& [Name, Error] :
         {Case{PathOf("rohr.ack"), "Datei " + At +
                                       "rohr.ack kann nicht geöffnet werden. Keine "
                                       "reguläre Datei"},
          Case{PathOf("ordner.ack"),
               "Datei " + At + "ordner.ack kann nicht geöffnet werden. " + std::strerror(EISDIR)},
          Case{"/dev/zero", "Datei /dev/zero kann nicht geöffnet werden. Keine reguläre Datei"}}) {
        SCOPED_TRACE(Name);
        Host.Acker.SetGridSquare(5, 5, sqObstacle);
        const std::string Before = Host.Picture();
        auto Done = std::async(std::launch::async, [&] {
            return ErrorOf([&] {
                Host.OpenNames.push_back(Name);
                Host.Button5Click();
            });
        });
        if (Done.wait_for(std::chrono::seconds(5)) == std::future_status::timeout) {
            // Give a loader stuck on the FIFO its writer, so the test can end.
            ::close(::open(PathOf("rohr.ack").c_str(), O_WRONLY | O_NONBLOCK));
            FAIL() << "loading blocked";
        }
        EXPECT_EQ(Done.get(), Error);
        EXPECT_EQ(Host.Picture(), Before);
    }
}

TEST_F(FieldFiles, MissingFileOrCancelLoadsNothingButRepaints) {
    Host.Draw({"#.#"});
    const std::string Before = Host.Picture();
    Load("gibtsnicht.ack");
    Host.OpenNames.push_back(std::nullopt);
    Host.Button5Click();
    EXPECT_EQ(Host.Picture(), Before);
    EXPECT_EQ(Host.Paints, 2);
    EXPECT_EQ(ErrorOf([&] { LoadFieldFile(Host.Acker, PathOf("gibtsnicht.ack")); }),
              "Datei " + fs::canonical(Folder.Path).string() +
                  "/gibtsnicht.ack kann nicht geöffnet werden. " + std::strerror(ENOENT));
}

} // namespace
