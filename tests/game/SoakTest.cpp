#include "ScriptedHost.h"

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <iostream>
#include <random>
#include <string>

namespace {

// 10 000 games in four batches of their own, so that CTest can run them side by side.
constexpr int Batches = 4;
constexpr int GamesPerBatch = 2500;
// Greedy steering can circle for ever, a one-segment snake most of all, when an obstacle stands
// between it and the food. Such a game is stopped once it has gone this long without eating; it
// is checked like the others but not counted among the games played to their end.
constexpr int StepsWithoutFood = 150;

// Clears the old obstacles and presses a random number of random cells, as a player would.
void RandomObstacles(TScriptedHost& Host, std::mt19937& Layout) {
    std::uniform_int_distribution<std::int32_t> Cell(0, FieldSize - 1);
    Host.Button4Click();
    const auto Presses = std::uniform_int_distribution<int>(0, 90)(Layout);
    for (int i = 0; i < Presses; ++i) {
        Host.ShapesClick(Cell(Layout), Cell(Layout));
    }
}

struct Soak : ::testing::TestWithParam<unsigned> {};

TEST_P(Soak, AutopilotPlaysGamesBackToBackWithoutBreakingTheField) {
    TScriptedHost Host(20261222 + GetParam());
    std::mt19937 Layout(GetParam());
    Host.Autopilot = true;
    long long Steps = 0;
    int Ended = 0;
    int Circling = 0;
    std::int32_t Longest = 0;
    for (int Game = 0; Ended < GamesPerBatch; ++Game) {
        Host.Passage = Game % 2 == 1;
        RandomObstacles(Host, Layout);
        Host.Messages.clear();
        Host.Sounds.clear();
        Host.Button1Click();
        int Hungry = 0;
        while (Host.Running && Hungry < StepsWithoutFood) {
            const std::size_t Eaten = Host.Sounds.size();
            Host.Timer1Timer();
            ++Steps;
            Hungry = Host.Sounds.size() == Eaten ? Hungry + 1 : 0;
            const std::string Broken = Host.BrokenInvariant();
            ASSERT_EQ(Broken, "") << "game " << Game << ", step " << Steps;
        }
        Longest = std::max(Longest, Host.Snake.Count());
        if (Host.Running) {
            Host.Button2Click();
            ++Circling;
            continue;
        }
        ++Ended;
        const auto Eaten = std::count(Host.Sounds.begin(), Host.Sounds.end(), "EatIt.wav");
        ASSERT_EQ(Host.Sounds.size(), static_cast<std::size_t>(Eaten) + 1) << "game " << Game;
        ASSERT_EQ(Host.Sounds.back(), "HitWall.wav") << "game " << Game;
        ASSERT_EQ(Host.Messages,
                  std::vector<std::string>{"Kollission\rScore: " + std::to_string(Eaten + 1)})
            << "game " << Game << ": one segment per food eaten, plus the head";
        ASSERT_EQ(Host.Snake.Count(), Eaten + 1) << "game " << Game;
    }
    std::cout << "[   soak   ] batch " << GetParam() << ": " << Ended
              << " games played to a collision, " << Circling << " stopped circling, " << Steps
              << " steps, longest snake " << Longest << '\n';
}

INSTANTIATE_TEST_SUITE_P(TenThousandGames, Soak, ::testing::Range(0U, unsigned{Batches}));

} // namespace
