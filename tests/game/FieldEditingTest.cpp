/*
 * Tests editing, clearing, saving and loading the field through the host's button and mouse
 * handlers, with and without a running game. Answers for the dialogs are queued before the click
 * that uses them, and results are read from the picture, the grid and the bytes on disk.
 * GoogleTest builds the fixture anew for each test, so paints, questions and files start from
 * nothing. Pictures run row by row, while a field file holds four bytes per cell, column after
 * column.
 */
#include "FieldFileFixtures.h"
#include "ScriptedHost.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

const std::string Overwrite = "Datei existiert bereits. Überschreiben?";

struct FieldEditing : ::testing::Test {
    TScriptedHost Host;
    TTempFolder Folder;

    // The name has to be queued before the click, because the dialog takes its answer during it.
    void Save(const std::string& Name) {
        Host.SaveNames.push_back(Folder.PathOf(Name));
        Host.Button3Click();
    }
    void Load(const std::string& Name) {
        Host.OpenNames.push_back(Folder.PathOf(Name));
        Host.Button5Click();
    }
    // A game whose next step is known: snake heading down in column 3, food at (20, 10).
    void StartGame() {
        Host.Button1Click();
        // The head comes first in the list, and the direction is one cell down, so the next step
        // puts the head on (3,4).
        Host.PlaceSnake({{3, 3}, {3, 2}, {3, 1}}, {0, 1});
        Host.PlaceFood({20, 10});
    }
};

TEST_F(FieldEditing, PressTogglesObstaclesAndLeavesSnakeAndFood) {
    StartGame();
    Host.Draw({"#."});
    const std::string Before = Host.Picture();
    // One obstacle, one empty cell, then head, body and food: the first two must change, the other
    // three must not.
    for (const TPoint P :
         {TPoint{0, 0}, TPoint{1, 0}, TPoint{3, 3}, TPoint{3, 2}, TPoint{20, 10}}) {
        Host.ShapesClick(P.X, P.Y);
    }
    EXPECT_EQ(Host.Picture(1, 2), ".#\n");
    Host.ShapesClick(0, 0);
    Host.ShapesClick(1, 0);
    EXPECT_EQ(Host.Picture(), Before) << "a second press undoes the first; marks never change";
    // Five presses and two more: a press on the snake or the food changes nothing but still
    // repaints.
    EXPECT_EQ(Host.Paints, 7);
    // FieldSize is one past the last column, 24.
    EXPECT_THROW(Host.ShapesClick(FieldSize, 0), EAccessViolation);
}

TEST_F(FieldEditing, NewFieldRemovesOnlyObstaclesDuringAGame) {
    StartGame();
    Host.Draw({"#.#", "..#"});
    // The last cell, so that clearing has to reach the far corner as well as the first rows.
    Host.Acker.SetGridSquare(24, 24, sqObstacle);
    // 9 is no cell code. Clearing must take away obstacles only, not whatever is not empty.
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

TEST_F(FieldEditing, SaveAppendsTheExtensionAndAsksAboutTheFinalName) {
    Host.Draw({"#"});
    // The name already ends in the extension, in capitals, and must not get a second one.
    Save("Feld.ACK");
    // No file was written with this spelling, so it is found only where the file system ignores
    // case.
    const bool NamesIgnoreCase = fs::exists(Folder / "FELD.ACK");
    // Where names ignore case, one file, which keeps its name when it is replaced.
    const std::vector<std::string> Files = NamesIgnoreCase
                                               ? std::vector<std::string>{"Feld.ACK"}
                                               : std::vector<std::string>{"Feld.ACK", "feld.ack"};
    Host.Answers = {true};
    Save("feld");
    // The question depends on "feld.ack", not on "feld" as typed, a name under which no file
    // exists.
    EXPECT_EQ(Host.Questions,
              NamesIgnoreCase ? std::vector<std::string>{Overwrite} : std::vector<std::string>{});
    Host.Questions.clear();
    EXPECT_EQ(Folder.Names(), Files);

    const std::string Old = ReadBytes(Folder / "feld.ack");
    // The field must differ from the saved one, or a save made despite the refusal would leave the
    // same bytes and go unseen.
    Host.Draw({".#"});
    Host.Answers = {false};
    Save("feld");
    EXPECT_EQ(Host.Questions, std::vector<std::string>{Overwrite});
    EXPECT_EQ(ReadBytes(Folder / "feld.ack"), Old) << "declined: the old file stays";

    Host.Answers = {true};
    Save("feld");
    // One question for the refused save and one for the accepted one.
    EXPECT_EQ(Host.Questions.size(), 2U);
    const std::string New = ReadBytes(Folder / "feld.ack");
    ASSERT_EQ(New.size(), FieldFileSize);
    EXPECT_EQ(CellInFile(New, 0, 0), sqEmpty);
    EXPECT_EQ(CellInFile(New, 1, 0), sqObstacle);
    EXPECT_EQ(Folder.Names(), Files) << "no temporary is left behind";

    // An empty optional stands for a dialog closed without a name.
    Host.SaveNames.push_back(std::nullopt);
    Host.Button3Click();
    EXPECT_EQ(Host.Questions.size(), 2U) << "a cancelled dialog does nothing";
    EXPECT_EQ(ReadBytes(Folder / "feld.ack"), New);
}

TEST_F(FieldEditing, RoundTripThroughTheButtons) {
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
    // Makes sure the field really was cleared; otherwise a load that does nothing would pass the
    // next check.
    EXPECT_NE(Host.Picture(), Built);
    Load("runde.ack");
    EXPECT_EQ(Host.Picture(), Built);
    EXPECT_EQ(ReadBytes(Folder / "runde.ack").size(), FieldFileSize);
}

TEST_F(FieldEditing, AHundredByteFileSetsColumnZeroOnly) {
    // Lies in column 0 at an odd y, where the file holds 0, so loading has to remove it. The next
    // two lie outside column 0 and have to stay.
    Host.Acker.SetGridSquare(0, 3, sqObstacle);
    Host.Acker.SetGridSquare(1, 0, sqObstacle);
    Host.Acker.SetGridSquare(24, 24, sqObstacle);
    const std::string Before = Host.Picture();
    // One column of 25 cells with four bytes each gives the 100 bytes.
    WriteBytes(Folder / "kurz.ack", Cells([](auto, auto y) { return y % 2 == 0 ? 3 : 0; }, 1));
    ASSERT_EQ(ReadBytes(Folder / "kurz.ack").size(), 100U);
    Load("kurz.ack");
    std::string Expected = Before;
    for (std::int32_t y = 0; y < FieldSize; ++y) {
        // A row of the picture is 25 characters and a line break, so column 0 of row y stands at y
        // * 26: row 2 begins at 52.
        Expected[static_cast<std::size_t>(y * (FieldSize + 1))] = y % 2 == 0 ? '#' : '.';
    }
    EXPECT_EQ(Host.Picture(), Expected);
    EXPECT_EQ(Host.Paints, 1);
}

TEST_F(FieldEditing, ValuesOutsideTheCodesAreStoredAndThenStay) {
    // The four extra bytes would make one more whole cell, so a reader that does not stop at the
    // last cell would take them for one.
    WriteBytes(Folder / "sieben.ack",
               Cells([](auto x, auto y) { return x == 2 && y == 3 ? 7 : sqObstacle; }) + "tail");
    Load("sieben.ack");
    EXPECT_EQ(Host.Acker.GetGridSquare(2, 3), 7);
    EXPECT_EQ(Host.Acker.GetGridSquare(24, 24), sqObstacle) << "bytes past the last cell ignored";
    Host.ShapesClick(2, 3);
    Host.Button4Click();
    EXPECT_EQ(Host.Acker.GetGridSquare(2, 3), 7) << "neither the editor nor clearing touch it";
    Save("zurueck");
    // A save writes a value that is neither empty nor obstacle as empty, so the 7 does not get
    // back into a file.
    EXPECT_EQ(CellInFile(ReadBytes(Folder / "zurueck.ack"), 2, 3), sqEmpty);
}

TEST_F(FieldEditing, LoadingDuringAGameSkipsTheMarksAndLoadsTheRest) {
    StartGame();
    // After the step the head is on (3,4), the body on (3,3) and (3,2), and (3,1) is free again.
    Host.Timer1Timer();
    // Walls in columns 3 and 20 run right through the snake and the food.
    WriteBytes(Folder / "mauer.ack", Cells([](auto x, auto) { return x == 3 || x == 20 ? 3 : 0; }));
    Load("mauer.ack");
    std::string Expected;
    for (std::int32_t y = 0; y < FieldSize; ++y) {
        std::string Row(FieldSize, '.');
        // Row 1 gets its wall, since the tail has left it; rows 2 to 4 keep the snake.
        Row[3] = y == 4 ? 'H' : (y == 2 || y == 3 ? 'o' : '#');
        Row[20] = y == 10 ? '*' : '#';
        Expected += Row + '\n';
    }
    EXPECT_EQ(Host.Picture(), Expected);
    EXPECT_EQ(Host.BrokenInvariant(), "");
    EXPECT_TRUE(Host.Running);
    // Straight on, (3,5) is now a wall. Turning right leads to (4,4), which the file left empty.
    Host.FormKeyPress(U'd');
    Host.Timer1Timer();
    EXPECT_TRUE(Host.Running);
    EXPECT_EQ(Host.Segments(), (std::vector<TPoint>{{4, 4}, {3, 4}, {3, 3}}));
    EXPECT_EQ(Host.BrokenInvariant(), "");
}

TEST_F(FieldEditing, LoadingAfterAGameOverSkipsTheLastMarksOnly) {
    StartGame();
    // Blocks the next step, which ends the game and leaves the snake where it was.
    Host.Acker.SetGridSquare(3, 4, sqObstacle);
    Host.Timer1Timer();
    ASSERT_FALSE(Host.Running);
    // Each cell gets a number of its own, from 100 at (0,0) to 724 at (24,24), so a value loaded
    // into the wrong cell shows.
    WriteBytes(Folder / "zahlen.ack", Cells([](auto x, auto y) { return 100 + x * 25 + y; }));
    Load("zahlen.ack");
    for (std::int32_t x = 0; x < FieldSize; ++x) {
        for (std::int32_t y = 0; y < FieldSize; ++y) {
            // The obstacle on (3,4) is no mark of the game, so it is overwritten, with 179.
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

TEST_F(FieldEditing, SavingDuringAGameKeepsTheFoodAndTheGame) {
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
    // Three more steps take the head from (3,4) to (3,7), short of the edge and away from the
    // food, so the game must still run and the food still be there.
    for (int Step = 0; Step < 3; ++Step) {
        Host.Timer1Timer();
    }
    EXPECT_TRUE(Host.Running);
    EXPECT_EQ(Host.BrokenInvariant(), "");
    EXPECT_EQ(Host.Acker.GetGridSquare(20, 10), sqFood);
}

TEST_F(FieldEditing, MissingFileOrCancelLoadsNothingButRepaints) {
    Host.Draw({"#.#"});
    const std::string Before = Host.Picture();
    Load("gibtsnicht.ack");
    Host.OpenNames.push_back(std::nullopt);
    Host.Button5Click();
    EXPECT_EQ(Host.Picture(), Before);
    // One repaint for the missing file and one for the cancelled dialog.
    EXPECT_EQ(Host.Paints, 2);
}

} // namespace
