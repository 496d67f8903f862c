/*
 * Plays the game without a window or a running clock: the tests call the button, key and timer
 * handlers themselves and then look at the snake, the board, the messages and the sounds. Each
 * Timer1Timer call is one step. Starting replaces the snake and clears the chosen direction, so a
 * test that needs its own snake places it after the start, and keys meant for a step are typed
 * after it too. Food put in a far cell keeps a step from eating by chance.
 */
#include "ScriptedHost.h"

#include <chrono>
#include <gtest/gtest.h>
#include <set>
#include <utility>

namespace {

using Points = std::vector<TPoint>;

// Starts a game and then sets its snake by hand, so a step has a known outcome.
void Begin(TScriptedHost& Host, std::initializer_list<TPoint> Segments, TPoint Direction) {
    // Must come first, since the start sets a snake of its own at (1, 1).
    Host.Button1Click();
    Host.PlaceSnake(Segments, Direction);
}

struct Game : ::testing::Test {
    TScriptedHost Host;

    void Start(std::initializer_list<TPoint> Segments, TPoint Direction) {
        Begin(Host, Segments, Direction);
    }
};

// Of what was on the board only obstacles survive: food, snake cells and the unknown value 7 all
// become empty. The new snake is not yet drawn, so the picture shows (1, 1) empty.
TEST_F(Game, StartPlacesOneSegmentHeadingDownAndKeepsObstacles) {
    Host.Draw({"...", ".o#", "..*"});
    Host.Acker.SetGridSquare(24, 24, sqHead);
    Host.Acker.SetGridSquare(10, 3, 7);
    Host.NewDirection = {1, 0};
    Host.Button1Click();
    EXPECT_TRUE(Host.Running);
    EXPECT_TRUE(Host.NeedFood);
    EXPECT_EQ(Host.Segments(), (Points{{1, 1}}));
    EXPECT_EQ(Host.Snake.Direction(), (TPoint{0, 1}));
    EXPECT_EQ(Host.NewDirection, (TPoint{0, 0}));
    EXPECT_EQ(Host.Picture(3, 3), "...\n..#\n...\n");
    EXPECT_EQ(Host.Acker.GetGridSquare(24, 24), sqEmpty);
    EXPECT_EQ(Host.Acker.GetGridSquare(10, 3), sqEmpty);
    EXPECT_EQ(Host.Paints, 0) << "Start leaves the repaint to the first step";
}

TEST_F(Game, FirstStepWithoutKeysMovesDownAndPlacesFood) {
    Host.Button1Click();
    Host.Timer1Timer();
    EXPECT_EQ(Host.Segments(), (Points{{1, 2}}));
    // The arguments are rows and columns. The picture shows no food, so it holds only while the
    // random food lands outside these 4 rows and 3 columns.
    EXPECT_EQ(Host.Picture(4, 3), "...\n...\n.H.\n...\n");
    EXPECT_FALSE(Host.NeedFood);
    EXPECT_EQ(Host.Acker.GetGridSquare(Host.FoodPos.X, Host.FoodPos.Y), sqFood);
    EXPECT_EQ(Host.Paints, 1);
    EXPECT_TRUE(Host.Messages.empty());
}

TEST_F(Game, ObstacleUnderTheStartCellIsErasedAndOneAheadEndsTheGame) {
    Host.Draw({"...", ".#."});
    Host.Button1Click();
    Host.Timer1Timer();
    EXPECT_EQ(Host.Acker.GetGridSquare(1, 1), sqEmpty);
    EXPECT_TRUE(Host.Running);

    TScriptedHost Blocked;
    Blocked.Draw({"...", "...", ".#."});
    Blocked.Button1Click();
    Blocked.Timer1Timer();
    EXPECT_FALSE(Blocked.Running);
    EXPECT_EQ(Blocked.Messages, std::vector<std::string>{"Kollission\rScore: 1"});
    EXPECT_EQ(Blocked.Segments(), (Points{{1, 1}})) << "the snake does not move on a collision";
    EXPECT_EQ(Blocked.Acker.GetGridSquare(1, 1), sqHead);
}

TEST_F(Game, KeysSteerAndOnlyTheLastKeyBeforeAStepCounts) {
    struct Case {
        std::u32string Keys;
        TPoint Head;
    };
    // The snake heads down from (5, 5), and y grows downwards, so "w" leads to (5, 4). In "wad"
    // the last key wins; in "dWASDF" the capitals do nothing and "d" stands. "f" switches the
    // cheat and does not steer.
    for (const auto& [Keys, Head] :
         {Case{U"", {5, 6}}, Case{U"d", {6, 5}}, Case{U"a", {4, 5}}, Case{U"s", {5, 6}},
          Case{U"w", {5, 4}}, Case{U"wad", {6, 5}}, Case{U"dWASDF", {6, 5}},
          Case{U"dx1 \u00e4", {6, 5}}, Case{U"f", {5, 6}}}) {
        TScriptedHost Fresh;
        Begin(Fresh, {{5, 5}}, {0, 1});
        Fresh.PlaceFood({20, 20});
        for (const char32_t Key : Keys) {
            Fresh.FormKeyPress(Key);
        }
        Fresh.Timer1Timer();
        EXPECT_EQ(Fresh.Snake.GetHead(), Head) << "keys " << Keys.size();
        EXPECT_EQ(Fresh.NewDirection, (TPoint{0, 0})) << "cleared after every step";
    }
}

TEST_F(Game, CheatKeyTogglesAndLeavesTheDirection) {
    Host.NewDirection = {1, 0};
    Host.FormKeyPress(U'f');
    EXPECT_TRUE(Host.Cheat);
    EXPECT_EQ(Host.NewDirection, (TPoint{1, 0}));
    Host.FormKeyPress(U'f');
    EXPECT_FALSE(Host.Cheat);
    Host.FormKeyPress(U'F');
    EXPECT_FALSE(Host.Cheat);
}

// Heading down with its neck at (5, 4), the snake ignores "w" and goes on to (5, 6). A single
// segment has nothing behind it, so there the same key turns it to (5, 4).
TEST_F(Game, TurningBackIntoTheNeckIsIgnoredOnlyWithANeck) {
    Start({{5, 5}, {5, 4}}, {0, 1});
    Host.PlaceFood({20, 20});
    Host.FormKeyPress(U'w');
    Host.Timer1Timer();
    EXPECT_EQ(Host.Segments(), (Points{{5, 6}, {5, 5}}));
    EXPECT_EQ(Host.Snake.Direction(), (TPoint{0, 1}));

    Start({{5, 5}}, {0, 1});
    Host.PlaceFood({20, 20});
    Host.FormKeyPress(U'w');
    Host.Timer1Timer();
    EXPECT_EQ(Host.Segments(), (Points{{5, 4}}));
    EXPECT_EQ(Host.Snake.Direction(), (TPoint{0, -1}));
}

// Left of the head at (0, 5) is x = -1, which wraps to 24, the neck's cell. The neck therefore has
// to be compared with the wrapped cell; otherwise the turn would run the snake into itself.
TEST_F(Game, TurningBackAcrossTheEdgeIsIgnoredToo) {
    Host.Passage = true;
    Start({{0, 5}, {24, 5}, {23, 5}}, {1, 0});
    Host.PlaceFood({20, 20});
    Host.FormKeyPress(U'a');
    Host.Timer1Timer();
    EXPECT_TRUE(Host.Running);
    EXPECT_EQ(Host.Segments(), (Points{{1, 5}, {0, 5}, {24, 5}}));
}

// The tail moves away in the same step, so its cell must not count as a collision unless the snake
// grows.
TEST_F(Game, HeadMayEnterTheCellTheTailLeaves) {
    // A ring of four: the head's next cell is the tail's.
    Start({{5, 5}, {6, 5}, {6, 6}, {5, 6}}, {0, 1});
    Host.PlaceFood({20, 20});
    Host.Timer1Timer();
    EXPECT_TRUE(Host.Running);
    EXPECT_EQ(Host.Segments(), (Points{{5, 6}, {5, 5}, {6, 5}, {6, 6}}));
    EXPECT_EQ(Host.BrokenInvariant(), "");
}

TEST_F(Game, EatingGrowsByOneAndAsksForNewFood) {
    Start({{5, 5}, {5, 4}}, {0, 1});
    Host.PlaceFood({5, 6});
    Host.Timer1Timer();
    EXPECT_EQ(Host.Segments(), (Points{{5, 6}, {5, 5}, {5, 4}}));
    EXPECT_EQ(Host.Sounds, std::vector<std::string>{"EatIt.wav"});
    EXPECT_TRUE(Host.NeedFood);
    // A row is 8 cells and a line break, so 4 * 9 characters skip rows 0 to 3, where nothing is
    // checked.
    EXPECT_EQ(Host.Picture(8, 8).substr(4 * 9), ".....o..\n.....o..\n.....H..\n........\n");
    // New food is placed only in the step after the eating, and that step does not grow the snake
    // again.
    Host.Timer1Timer();
    EXPECT_FALSE(Host.NeedFood);
    EXPECT_EQ(Host.Snake.Count(), 3);
    EXPECT_EQ(Host.BrokenInvariant(), "");
}

TEST_F(Game, CollisionsEndTheGameWithTheScore) {
    struct Case {
        const char* What;
        std::vector<TPoint> Segments;
        TPoint Direction;
        TPoint Obstacle;
    };
    for (const auto& [What, Segments, Direction, Obstacle] :
         {Case{"right edge", {{24, 3}, {23, 3}}, {1, 0}, {-1, -1}},
          Case{"left edge", {{0, 3}}, {-1, 0}, {-1, -1}},
          Case{"top edge", {{3, 0}, {3, 1}, {3, 2}}, {0, -1}, {-1, -1}},
          Case{"bottom edge", {{3, 24}}, {0, 1}, {-1, -1}},
          Case{"obstacle", {{3, 3}, {2, 3}}, {1, 0}, {4, 3}},
          Case{"body", {{5, 5}, {6, 5}, {6, 6}, {5, 6}, {4, 6}}, {0, 1}, {-1, -1}}}) {
        SCOPED_TRACE(What);
        TScriptedHost Fresh;
        // (-1, -1) stands for no obstacle. A real one can be set before the start, which keeps
        // obstacles.
        if (IsOnBoard(Obstacle)) {
            Fresh.Acker.SetGridSquare(Obstacle.X, Obstacle.Y, sqObstacle);
        }
        // Begin takes an initializer list and the case holds a vector, so the game starts with no
        // segments and they are added one by one.
        Begin(Fresh, {}, {0, 0});
        for (const TPoint P : Segments) {
            Fresh.Snake.Add(P);
        }
        Fresh.Snake.SetDirection(Direction);
        Fresh.MarkSnake(sqSnake);
        Fresh.PlaceFood({12, 12});
        Fresh.Timer1Timer();
        EXPECT_FALSE(Fresh.Running);
        EXPECT_EQ(Fresh.Messages, std::vector<std::string>{"Kollission\rScore: " +
                                                           std::to_string(Segments.size())});
        EXPECT_EQ(Fresh.RunningAtMessage, std::vector<bool>{false})
            << "the timer stops before the message";
        EXPECT_EQ(Fresh.Sounds, std::vector<std::string>{"HitWall.wav"});
        EXPECT_EQ(Fresh.Segments(), Segments) << "the snake does not move";
        EXPECT_EQ(Fresh.BrokenInvariant(), "") << "the last position stays marked";
    }
}

TEST_F(Game, BorderPassageWrapsBothAxesBothWays) {
    struct Case {
        TPoint From, Direction, To;
    };
    for (const auto& [From, Direction, To] :
         {Case{{24, 7}, {1, 0}, {0, 7}}, Case{{0, 7}, {-1, 0}, {24, 7}},
          Case{{7, 24}, {0, 1}, {7, 0}}, Case{{7, 0}, {0, -1}, {7, 24}}}) {
        TScriptedHost Fresh;
        Fresh.Passage = true;
        Begin(Fresh, {From}, Direction);
        Fresh.PlaceFood({12, 12});
        Fresh.Timer1Timer();
        EXPECT_TRUE(Fresh.Running);
        EXPECT_EQ(Fresh.Snake.GetHead(), To);
    }
}

// Eating asks for new food, and the next step puts it straight ahead again, so five steps eat five
// times: from one segment at (1, 1) to six with the head at (1, 6).
TEST_F(Game, CheatPutsTheFoodAheadAndTheSnakeGrowsEveryStep) {
    Host.Button1Click();
    Host.FormKeyPress(U'f');
    for (int Step = 1; Step <= 5; ++Step) {
        Host.Timer1Timer();
        EXPECT_EQ(Host.Snake.Count(), Step + 1);
    }
    EXPECT_EQ(Host.Snake.GetHead(), (TPoint{1, 6}));
    EXPECT_EQ(Host.Sounds, std::vector<std::string>(5, "EatIt.wav"));
}

// The cell ahead is judged by the direction before the key takes effect: that is the obstacle at
// (1, 2), so no food appears, and only then does "d" turn the head to (2, 1). Judged after the
// turn, (2, 1) would be free, and the snake would eat and have two segments.
TEST_F(Game, CheatPlacesNothingWhenTheCellAheadIsBlocked) {
    Host.Draw({"...", "...", ".#."});
    Host.Button1Click();
    Host.FormKeyPress(U'f');
    Host.FormKeyPress(U'd');
    Host.Timer1Timer();
    EXPECT_TRUE(Host.NeedFood);
    EXPECT_EQ(Host.Snake.GetHead(), (TPoint{2, 1}));
    EXPECT_EQ(Host.Snake.Count(), 1);
}

TEST_F(Game, CheatHasNoEffectWithTheAutopilot) {
    Host.Autopilot = true;
    Host.Cheat = true;
    Host.Button1Click();
    Host.Timer1Timer();
    EXPECT_FALSE(Host.NeedFood);
    // Random food keeps off the cell ahead, so food at (1, 2) could only come from the cheat.
    EXPECT_NE(Host.FoodPos, (TPoint{1, 2}));
}

TEST_F(Game, RandomFoodAvoidsTheRingTheSnakeObstaclesAndTheCellAhead) {
    // Everything is an obstacle but two ring cells, the snake's cell, the cell ahead of it and
    // two inner cells: only those two may get the food.
    for (std::int32_t x = 0; x < FieldSize; ++x) {
        for (std::int32_t y = 0; y < FieldSize; ++y) {
            Host.Acker.SetGridSquare(x, y, sqObstacle);
        }
    }
    for (const TPoint P :
         {TPoint{0, 0}, TPoint{24, 5}, TPoint{3, 1}, TPoint{4, 3}, TPoint{4, 4}, TPoint{5, 5}}) {
        Host.Acker.SetGridSquare(P.X, P.Y, sqEmpty);
    }
    std::set<std::pair<int, int>> Seen;
    for (unsigned Seed = 1; Seed <= 40; ++Seed) {
        // One seed shows one choice; forty give both allowed cells a chance to turn up, and the
        // set must end up with exactly these two.
        Host.Generator.seed(Seed);
        Host.PlaceSnake({{4, 3}}, {0, 1});
        Host.NeedFood = true;
        Host.Timer1Timer();
        ASSERT_FALSE(Host.NeedFood);
        Seen.insert({Host.FoodPos.X, Host.FoodPos.Y});
        // Clears the food again, so that both cells are free for the next seed.
        Host.Acker.SetGridSquare(Host.FoodPos.X, Host.FoodPos.Y, sqEmpty);
    }
    EXPECT_EQ(Seen, (std::set<std::pair<int, int>>{{3, 1}, {5, 5}}));
}

// With all 23 * 23 inner cells blocked, a search that draws random cells until one is free would
// never end. The snake runs along the top edge instead, and 20 steps from (0, 0) end at (20, 0),
// short of the right edge.
TEST_F(Game, FullInnerBoardPlacesNoFoodAndDoesNotWait) {
    Host.Button1Click();
    for (std::int32_t x = 1; x < FieldSize - 1; ++x) {
        for (std::int32_t y = 1; y < FieldSize - 1; ++y) {
            Host.Acker.SetGridSquare(x, y, sqObstacle);
        }
    }
    Host.PlaceSnake({{0, 0}}, {1, 0});
    const auto Begin = std::chrono::steady_clock::now();
    for (int Step = 0; Step < 20; ++Step) {
        Host.Timer1Timer();
        EXPECT_TRUE(Host.NeedFood);
    }
    const auto Elapsed = std::chrono::steady_clock::now() - Begin;
    EXPECT_TRUE(Host.Running);
    EXPECT_EQ(Host.Snake.GetHead(), (TPoint{20, 0}));
    EXPECT_LT(Elapsed, std::chrono::milliseconds(20)) << "20 steps must not busy-wait";
}

TEST_F(Game, KeysTypedWhileIdleAreClearedByStart) {
    Host.FormKeyPress(U'd');
    EXPECT_EQ(Host.NewDirection, (TPoint{1, 0}));
    Host.Button1Click();
    Host.Timer1Timer();
    EXPECT_EQ(Host.Snake.GetHead(), (TPoint{1, 2}));
}

TEST_F(Game, StopKeepsSnakeAndField) {
    Host.Button1Click();
    Host.Timer1Timer();
    const std::string Before = Host.Picture();
    Host.Button2Click();
    EXPECT_FALSE(Host.Running);
    EXPECT_EQ(Host.Picture(), Before);
}

// PlaceSnake draws a head and a body, while MarkSnake with sqEmpty or sqObstacle writes that one
// value to every segment, the head included.
TEST_F(Game, MarkSnakeWritesHeadAndBodyOrOneValue) {
    Host.PlaceSnake({{2, 1}, {1, 1}, {0, 1}}, {1, 0});
    EXPECT_EQ(Host.Picture(2, 4), "....\nooH.\n");
    Host.MarkSnake(sqEmpty);
    EXPECT_EQ(Host.Picture(2, 4), "....\n....\n");
    Host.MarkSnake(sqObstacle);
    EXPECT_EQ(Host.Picture(2, 4), "....\n###.\n");
}

} // namespace
