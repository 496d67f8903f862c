/*
 * Checks how the autopilot steers, by setting up a snake, food and walls on a scripted host and
 * then either asking AutoSteer for one decision or letting Timer1Timer play whole steps. Where
 * chance decides, a test runs over many seeds and demands both that no result breaks the rules and
 * that the different outcomes do occur. The last test plays whole games on random fields and
 * checks field against snake after each step.
 */
#include "Autopilot.h"

#include "ScriptedHost.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <utility>

namespace {

using Points = std::vector<TPoint>;

// A running game with the autopilot on, its snake and food set by hand.
TScriptedHost& Steered(TScriptedHost& Host, std::initializer_list<TPoint> Segments,
                       TPoint Direction, TPoint Food) {
    // The snake and the food are placed after the click that starts the game, so nothing the start
    // does can change them.
    Host.Autopilot = true;
    Host.Button1Click();
    Host.PlaceSnake(Segments, Direction);
    Host.PlaceFood(Food);
    return Host;
}

// The snake sets out heading down, so the first step already has to turn towards the food's
// column.
TEST(Autopilot, ClosesTheColumnsFirstThenTheRows) {
    TScriptedHost Host;
    Steered(Host, {{3, 3}}, {0, 1}, {10, 20});
    Points Path;
    // Ends with the first sound, which is the food being eaten, or with the game, so a crash
    // cannot make it run forever.
    while (Host.Running && Host.Sounds.empty()) {
        Host.Timer1Timer();
        Path.push_back(Host.Snake.GetHead());
    }
    // From (3, 3) to (10, 20) there are 7 columns and then 17 rows to go; a detour would make the
    // path longer.
    ASSERT_EQ(Path.size(), 7u + 17u);
    for (std::int32_t i = 0; i < 7; ++i) {
        EXPECT_EQ(Path[static_cast<std::size_t>(i)], (TPoint{4 + i, 3}));
    }
    for (std::int32_t i = 0; i < 17; ++i) {
        EXPECT_EQ(Path[static_cast<std::size_t>(7 + i)], (TPoint{10, 4 + i}));
    }
    EXPECT_EQ(Host.Sounds, std::vector<std::string>{"EatIt.wav"});
}

TEST(Autopilot, WithBorderPassageTakesTheShorterWay) {
    // The field is 25 wide. From 2 to 22 it is 20 steps straight but 5 across the edge, so the
    // snake goes left. The pairs with 12 and 13 test the tightest choice: from 12 to 0 straight is
    // shorter, 12 against 13, and from 13 to 0 the edge is.
    struct Case {
        std::int32_t HeadColumn, FoodColumn;
        TPoint Direction;
    };
    for (const auto& [HeadColumn, FoodColumn, Direction] :
         {Case{2, 22, {-1, 0}}, Case{10, 22, {1, 0}}, Case{22, 2, {1, 0}}, Case{22, 10, {-1, 0}},
          Case{12, 0, {-1, 0}}, Case{13, 0, {1, 0}}}) {
        TScriptedHost Host;
        Host.Passage = true;
        Steered(Host, {{HeadColumn, 7}}, {0, 1}, {FoodColumn, 7});
        Host.AutoSteer();
        EXPECT_EQ(Host.Snake.Direction(), Direction) << HeadColumn << " -> " << FoodColumn;

        // The same numbers with rows and columns exchanged, so both axes must follow the same
        // rule.
        TScriptedHost Rows;
        Rows.Passage = true;
        Steered(Rows, {{7, HeadColumn}}, {1, 0}, {7, FoodColumn});
        Rows.AutoSteer();
        EXPECT_EQ(Rows.Snake.Direction(), (TPoint{0, Direction.X})) << "rows";
    }
}

TEST(Autopilot, CrossesTheEdgeToReachTheFood) {
    TScriptedHost Host;
    Host.Passage = true;
    Steered(Host, {{1, 7}, {2, 7}}, {-1, 0}, {22, 7});
    // The head passes columns 0, 24 and 23 and reaches the food in column 22 on the fourth step.
    for (int Step = 0; Step < 4; ++Step) {
        Host.Timer1Timer();
    }
    EXPECT_EQ(Host.Sounds, std::vector<std::string>{"EatIt.wav"});
    // The snake had two segments; eating keeps the tail, so column 24 is still part of it.
    EXPECT_EQ(Host.Segments(), (Points{{22, 7}, {23, 7}, {24, 7}}));
}

TEST(Autopilot, TurnIntoTheNeckIsResolvedByARandomFreeDirection) {
    // The food lies straight behind the head, where the neck is. Right, up and down are free, and
    // any of them will do.
    for (unsigned Seed = 1; Seed <= 30; ++Seed) {
        TScriptedHost Host(Seed);
        Steered(Host, {{10, 10}, {9, 10}, {8, 10}}, {1, 0}, {3, 10});
        const TPoint T = Host.AutoSteer();
        EXPECT_FALSE(Host.IsBlocked(T)) << "seed " << Seed;
        const TPoint D = Host.Snake.Direction();
        // The returned target and the direction that was set must describe the same step.
        EXPECT_EQ(T, (TPoint{10 + D.X, 10 + D.Y}));
        EXPECT_NE(D, (TPoint{-1, 0}));
    }
}

TEST(Autopilot, RandomDirectionDrawsEachDirectionOnceFromAFullPool) {
    std::set<std::pair<int, int>> Orders;
    for (unsigned Seed = 1; Seed <= 50; ++Seed) {
        TScriptedHost Host(Seed);
        TDirectionPool Pool;
        Points Drawn;
        for (int i = 0; i < 4; ++i) {
            Drawn.push_back(Host.RandomDirection(Pool));
        }
        // The order of the draws is random, so they are sorted before the comparison, which also
        // shows that none came twice.
        Points Sorted = Drawn;
        std::sort(Sorted.begin(), Sorted.end(),
                  [](TPoint a, TPoint b) { return std::pair(a.X, a.Y) < std::pair(b.X, b.Y); });
        EXPECT_EQ(Sorted, (Points{{-1, 0}, {0, -1}, {0, 1}, {1, 0}}));
        Orders.insert({Drawn[0].X, Drawn[0].Y});
        EXPECT_EQ(Pool.Count, 0);
        // The fifth draw finds the pool empty: it is filled with four directions again and one is
        // taken, which leaves three.
        Host.RandomDirection(Pool);
        EXPECT_EQ(Pool.Count, 3) << "an empty pool is refilled";
    }
    EXPECT_EQ(Orders.size(), 4u) << "every direction can come first";
}

TEST(Autopilot, BoxedInEndsTheGameUnlessTheLastDrawIsTheTail) {
    // Head at (1, 1) in the corner pocket: walls left and up, body right and below.
    std::set<bool> Outcomes;
    for (unsigned Seed = 1; Seed <= 40; ++Seed) {
        TScriptedHost Host(Seed);
        Host.Draw({"###", "#..", "#.."});
        Steered(Host, {{1, 1}, {2, 1}, {2, 2}, {1, 2}}, {0, -1}, {20, 20});
        Host.Timer1Timer();
        // The tail is at (1, 2), just below the head, so only the downward direction leads into
        // it.
        const bool IntoTail = Host.Snake.Direction() == TPoint{0, 1};
        EXPECT_EQ(Host.Running, IntoTail) << "seed " << Seed;
        if (IntoTail) {
            // Stepping onto the tail is no collision, because the tail moves on in the same step.
            EXPECT_EQ(Host.Segments(), (Points{{1, 2}, {1, 1}, {2, 1}, {2, 2}}));
        } else {
            EXPECT_EQ(Host.Messages, std::vector<std::string>{"Kollission\rScore: 4"});
        }
        Outcomes.insert(IntoTail);
    }
    // Without this the test would also pass if one of its two branches never ran.
    EXPECT_EQ(Outcomes.size(), 2u) << "both outcomes occur over the seeds";
}

TEST(Autopilot, DoesNotTurnTowardOldFoodWhileNoneIsPlaced) {
    TScriptedHost Host;
    Steered(Host, {{5, 5}}, {0, 1}, {20, 5});
    // The food's old position at (20, 5) would call for a turn to the right; with NeedFood set it
    // must not count, and the snake goes on down.
    Host.NeedFood = true;
    const TPoint T = Host.AutoSteer();
    EXPECT_EQ(Host.Snake.Direction(), (TPoint{0, 1}));
    EXPECT_EQ(T, (TPoint{5, 6}));
}

TEST(Autopilot, KeysHaveNoEffect) {
    TScriptedHost Host;
    Steered(Host, {{5, 5}}, {0, 1}, {5, 20});
    // This key steers right when a player is in control; here the head must still go down and no
    // direction may be left waiting.
    Host.FormKeyPress(U'd');
    Host.Timer1Timer();
    EXPECT_EQ(Host.Snake.GetHead(), (TPoint{5, 6}));
    EXPECT_EQ(Host.NewDirection, (TPoint{0, 0}));
}

TEST(Autopilot, RandomDirectionsMayCrossTheEdgeWithBorderPassage) {
    // On the top row heading left into an obstacle; below is blocked, so only up (across the
    // edge) or right are free. Up must be taken for free, not blocked.
    std::set<std::pair<int, int>> Chosen;
    for (unsigned Seed = 1; Seed <= 40; ++Seed) {
        TScriptedHost Host(Seed);
        Host.Passage = true;
        Host.Draw({"#..", ".#."});
        Steered(Host, {{1, 0}}, {-1, 0}, {1, 20});
        // With no food to aim at, it is the obstacle ahead that forces the turn, and the choice
        // falls to chance.
        Host.NeedFood = true;
        const TPoint T = Host.AutoSteer();
        EXPECT_FALSE(Host.IsBlocked(T)) << "seed " << Seed;
        Chosen.insert({T.X, T.Y});
    }
    // Up from row 0 arrives in row 24. Both free cells must turn up over the seeds, and nothing
    // else.
    EXPECT_EQ(Chosen, (std::set<std::pair<int, int>>{{1, 24}, {2, 0}}));
}

TEST(Autopilot, CorrectionReversesWhenTheFirstCandidateIsOnTheBody) {
    // Food straight ahead beyond a loop of the body: the first candidate (6, 5) is segment 5,
    // whose step to segment 4 is the snake's new direction, so it is reversed if free.
    TScriptedHost Host(3);
    Steered(Host, {{5, 5}, {5, 4}, {6, 4}, {7, 4}, {7, 5}, {6, 5}, {6, 6}}, {1, 0}, {20, 5});
    const TPoint T = Host.AutoSteer();
    EXPECT_FALSE(Host.IsBlocked(T));
    // Of the head's four neighbours, (5, 4) and (6, 5) are body, so these two are the only free
    // ones.
    EXPECT_TRUE(T == (TPoint{4, 5}) || T == (TPoint{5, 6})) << T.X << "," << T.Y;
}

// Many games on random fields, checking after every step that field and snake agree.
TEST(Autopilot, LongPlayKeepsFieldAndSnakeInStep) {
    // A fixed seed gives the same fields in every run, so a failure can be repeated from the game
    // and step in its message.
    std::mt19937 Layout(7);
    int Steps = 0;
    for (unsigned Game = 0; Game < 200; ++Game) {
        TScriptedHost Host(Game);
        Host.Autopilot = true;
        // Even games run with border passage, odd ones without.
        Host.Passage = Game % 2 == 0;
        for (int i = 0; i < 40; ++i) {
            const auto x = static_cast<std::int32_t>(Layout() % FieldSize);
            const auto y = static_cast<std::int32_t>(Layout() % FieldSize);
            // A cell may be drawn twice, so a field has at most 40 obstacles. They are set before
            // the start, which must cope with them.
            Host.Acker.SetGridSquare(x, y, sqObstacle);
        }
        Host.Button1Click();
        for (int Step = 0; Step < 2000 && Host.Running; ++Step, ++Steps) {
            Host.Timer1Timer();
            if (Host.Running) {
                ASSERT_EQ(Host.BrokenInvariant(), "") << "game " << Game << " step " << Step;
            }
        }
    }
    // Guards against games that end at once and check next to nothing: this asks for more than 50
    // steps a game on average.
    EXPECT_GT(Steps, 10000);
}

} // namespace
