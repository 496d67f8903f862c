// Saving and loading field files as every system must: what loads, what saves, and for bad input
// a clear German error naming the file and the reason, or the partial load the rules describe;
// never a crash or a hang.

#include "FieldFilesFixture.h"

#include <climits>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A cell takes four bytes and the file runs column by column, so 100 bytes cover the 25 cells of
// column 0 and 2500 bytes all 625; one or three bytes do not make a cell and load nothing. Each
// size is loaded twice, by a direct call and through the host's button, and both must give the
// same cells.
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

        // Host.Acker lives on from one case to the next, so it is filled afresh; otherwise cells
        // loaded by the case before could pass for cells loaded by this one.
        PrepareField(Host.Acker);
        // The counter runs on across the cases, so only its difference counts: one repaint for
        // each load, even when the file is empty.
        const int Paints = Host.Paints;
        LoadThroughTheButton(Folder.PathOf("feld.ack"));
        EXPECT_EQ(WrongCell(Host.Acker, Loaded), "");
        EXPECT_EQ(Host.Paints, Paints + 1);
    }
}

TEST_F(FieldFiles, FiftyMegabytesAreReadOnlyAsFarAsTheCellsGo) {
    WriteBytes(Folder / "gross.ack", FileOfSize(2504));
    // Growing the file appends zero bytes up to 52,428,800, while the 2500 bytes that the cells
    // need stay at the front.
    fs::resize_file(Folder / "gross.ack", 50U << 20U);
    // The count covers the whole process and never starts over, so the load is measured as a
    // difference. The limit of 65,536 bytes leaves room for buffered reading beyond the 2500 bytes
    // needed, but not for reading the file through.
    const std::uint64_t ReadBefore = BytesReadSoFar();
    const auto Start = std::chrono::steady_clock::now();
    LoadThroughTheButton(Folder.PathOf("gross.ack"));
    const auto Took = std::chrono::steady_clock::now() - Start;
    EXPECT_EQ(WrongCell(Host.Acker, CellCount), "");
    EXPECT_LT(BytesReadSoFar() - ReadBefore, 64U << 10U) << "bytes read";
    EXPECT_LT(Took, std::chrono::milliseconds(500));
}

TEST_F(FieldFiles, AnyValueIsStoredAndThenKeptByTheNextLoad) {
    // Twelve bytes hold the first three cells of column 0, which get -1, 7 and INT_MAX; the fourth
    // cell lies past the end of the file.
    WriteBytes(
        Folder / "fremd.ack",
        Cells([](auto, auto y) { return y == 0 ? -1 : (y == 1 ? 7 : INT_MAX); }, 1).substr(0, 12));
    // An obstacle must give way to the file's value just as an empty cell does, so this one has to
    // read -1 after the load.
    Host.Acker.SetGridSquare(0, 0, sqObstacle);
    LoadThroughTheButton(Folder.PathOf("fremd.ack"));
    EXPECT_EQ(Host.Acker.GetGridSquare(0, 0), -1);
    EXPECT_EQ(Host.Acker.GetGridSquare(0, 1), 7);
    EXPECT_EQ(Host.Acker.GetGridSquare(0, 2), INT_MAX);
    // The short file ended before this cell, so it still has the value the field was prepared
    // with; the full file below then replaces it.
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
    // An assertion that ends the test, because file_size throws when the file is missing.
    ASSERT_TRUE(fs::is_regular_file(Folder / (Name + ".ack")));
    EXPECT_EQ(fs::file_size(Folder / (Name + ".ack")), 2500U);

    Host.Button4Click();
    LoadThroughTheButton(Folder.PathOf(Name + ".ack"));
    for (std::int32_t Cell = 0; Cell < CellCount; ++Cell) {
        EXPECT_EQ(Host.Acker.GetGridSquare(CellAt(Cell).X, CellAt(Cell).Y), FieldValue(Cell))
            << "cell " << Cell;
    }
}

// Each name is saved, saved again over the first file, and loaded. At 255 bytes there is no room
// left in the name, so a save that built its temporary's name by adding to the target's would fail
// here.
TEST_F(FieldFiles, NamesUpToTheLongestAreCreatedReplacedAndLoaded) {
    // 249 to 255 bytes, the longest a name may have, and 255 bytes with two-byte letters.
    std::vector<std::string> Names;
    for (std::size_t Size = 249; Size <= 255; ++Size) {
        Names.push_back(std::string(Size - 4, 'x') + ".ack");
    }
    // Three letters of two bytes each make 245 + 6 + 4 = 255 bytes but only 252 characters, so a
    // limit counted in characters would be noticed.
    Names.push_back(std::string(245, 'x') + "äöü.ack");
    for (const std::string& Name : Names) {
        SCOPED_TRACE(Name.size());
        // The extension is taken off again because saving adds it to the chosen name.
        const std::string Chosen = Name.substr(0, Name.size() - 4);
        PrepareField(Host.Acker);
        SaveThroughTheButton(Chosen);
        EXPECT_EQ(ReadBytes(Folder / Name), FileOf(FieldValue));

        // Other values than the first save wrote, so that a file left unreplaced does not pass the
        // comparison.
        PrepareField(Host.Acker, FileValue);
        Host.Answers = {true};
        SaveThroughTheButton(Chosen);
        EXPECT_EQ(ReadBytes(Folder / Name), FileOf(FileValue)) << "replaced";

        EXPECT_EQ(Folder.Names(), std::vector<std::string>{Name}) << "no temporary is left behind";

        LoadThroughTheButton(Folder.PathOf(Name));
        EXPECT_EQ(WrongCell(Host.Acker, CellCount), "");
        // The next pass expects its own name to be the only one in the folder.
        fs::remove(Folder / Name);
    }
}

TEST_F(FieldFileErrors, FailedSavesNameTheFileAndTheReasonAndKeepTheOldOne) {
    Host.Draw({"#"});
    const std::string Old = "alte Feld-Datei";
    // Not the content of any field, so even a partial overwrite shows when the file is read back
    // at the end.
    WriteBytes(Folder / "alt.ack", Old);
    fs::create_directory(Folder / "ordner.ack");
    WriteBytes(Folder / "ordner.ack" / "drin", Old);
    // 256 bytes with the extension are one more than a file name may have.
    const std::string TooLong = std::string(252, 'x');
    // The extension is added before the file is created, so "ordner" meets the folder ordner.ack.
    // "ordner.ack/" gets no second extension, and its message keeps the separator.
    ExpectFailed({
        TFailedSave{"a name that is a folder", [&] { SaveThroughTheButton("ordner"); },
                    Created("ordner.ack", IsAFolder), false},
        TFailedSave{"a name that ends in a separator", [&] { SaveThroughTheButton("ordner.ack/"); },
                    Created("ordner.ack/", IsAFolder), false},
        TFailedSave{"a folder that does not exist", [&] { SaveThroughTheButton("fehlt/feld"); },
                    Created("fehlt/feld.ack", NoSuchFile), false},
        TFailedSave{"a file where a folder should be",
                    [&] { SaveThroughTheButton("alt.ack/feld"); },
                    Created("alt.ack/feld.ack", SavedUnderAFile), false},
        TFailedSave{"a name one byte too long", [&] { SaveThroughTheButton(TooLong); },
                    Created(TooLong + ".ack", NameTooLong), false},
    });
    EXPECT_EQ(ReadBytes(Folder / "alt.ack"), Old);
    EXPECT_EQ(ReadBytes(Folder / "ordner.ack" / "drin"), Old);
    EXPECT_EQ(Folder.Names(), (std::vector<std::string>{"alt.ack", "ordner.ack"}))
        << "nothing half-written is left";
}

TEST_F(FieldFileErrors, TheErrorNamesTheFullPathOfARelativeName) {
    // The current folder belongs to the whole process, so it is put back before the result is
    // checked. ErrorOf turns the exception into a message, so the failed save does not skip that
    // step.
    const fs::path Before = fs::current_path();
    fs::current_path(Folder.Path);
    const std::string Error = ErrorOf([&] {
        // The single dots and the doubled separator must vanish from the message and the extension
        // must appear, which leaves fehlt/feld.ack below the current folder.
        Host.SaveNames.push_back("./fehlt//./feld");
        Host.Button3Click();
    });
    fs::current_path(Before);
    EXPECT_EQ(Error, Created("fehlt/feld.ack", NoSuchFile));
}

// Each case lists two expected results. A folder is refused with the same message in both, while a
// path at which nothing can be found gives a message in the first and "(no error)" in the second.
TEST_F(FieldFileErrors, WhatIsNoFieldFileIsRefusedWithoutBlocking) {
    fs::create_directory(Folder / "ordner.ack");
    // A complete field file, so that datei.ack/feld.ack is refused for its path and not for what
    // datei.ack holds.
    WriteBytes(Folder / "datei.ack", FileOfSize(FieldFileSize));
    // Does nothing, since opening a folder or a missing name does not wait for another process.
    const auto Unblock = [] {
    };
    ExpectRefused(
        {
            TRefusedLoad{"a folder", Folder.PathOf("ordner.ack"),
                         Refused(Folder.Shown("ordner.ack"), IsAFolder),
                         Refused(Folder.Shown("ordner.ack"), IsAFolder)},
            TRefusedLoad{"a file that does not exist", Folder.PathOf("gibtsnicht.ack"),
                         Refused(Folder.Shown("gibtsnicht.ack"), NoSuchFile), "(no error)"},
            TRefusedLoad{"a folder that does not exist", Folder.PathOf("fehlt/feld.ack"),
                         Refused(Folder.Shown("fehlt/feld.ack"), NoSuchFile), "(no error)"},
            TRefusedLoad{"a file where a folder should be", Folder.PathOf("datei.ack/feld.ack"),
                         Refused(Folder.Shown("datei.ack/feld.ack"), LoadedUnderAFile),
                         "(no error)"},
        },
        Unblock);
}

} // namespace
