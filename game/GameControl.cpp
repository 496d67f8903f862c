/*
 * Plays the snake game one step per timer call on a grid of obstacles, food and the snake's marks.
 * Starting resets grid and snake and asks for food, direction keys only record a wish in
 * NewDirection, and the timer step does the rest: place missing food, choose and wrap the target
 * cell, test it, move or crash, repaint. The snake's own list decides collisions with itself; its
 * marks on the grid are erased and redrawn in each step. NeedFood stays set until a cell is found,
 * so a failed placement is tried again in the next step.
 */
#include "GameControl.h"

#include <array>
#include <chrono>
#include <cstddef>

namespace {

constexpr std::int32_t Last = FieldSize - 1;

} // namespace

TGameControl::TGameControl()
    : Generator(static_cast<std::mt19937::result_type>(
          std::chrono::steady_clock::now().time_since_epoch().count())) {
    Acker.SetxCount(FieldSize);
    Acker.SetyCount(FieldSize);
}

void TGameControl::Button1Click() {
    for (std::int32_t x = 0; x < Acker.xCount(); ++x) {
        for (std::int32_t y = 0; y < Acker.yCount(); ++y) {
            if (Acker.GetGridSquare(x, y) != sqObstacle) {
                Acker.SetGridSquare(x, y, sqEmpty);
            }
        }
    }
    Snake.Clear();
    Snake.Add({1, 1});
    Snake.SetDirection({0, 1});
    NewDirection = {0, 0};
    SetRunning(true);
    NeedFood = true;
}

void TGameControl::Button2Click() {
    SetRunning(false);
}

void TGameControl::FormKeyPress(char32_t Key) {
    switch (Key) {
    case U'w':
        // Keys pressed between two steps overwrite each other, so the last direction counts.
        NewDirection = {0, -1};
        break;
    case U's':
        NewDirection = {0, 1};
        break;
    case U'a':
        NewDirection = {-1, 0};
        break;
    case U'd':
        NewDirection = {1, 0};
        break;
    case U'f':
        Cheat = !Cheat;
        break;
    default:
        break;
    }
}

void TGameControl::Timer1Timer() {
    if (NeedFood) {
        PlaceFood();
    }
    TPoint T = ChooseTarget();
    Wrap(T);
    // The old cells are erased before the move: once DeleteLast has dropped the tail, its cell is
    // no longer in the snake and would keep its mark.
    MarkSnake(sqEmpty);
    if (IsLegalMove(T)) {
        Snake.Advance();
        Snake.SetHead(T);
        if (Acker.GetGridSquare(T.X, T.Y) == sqFood) {
            PlaySound(EatSound);
            NeedFood = true;
        } else {
            Snake.DeleteLast();
        }
    } else {
        PlaySound(CrashSound);
        Button2Click();
        ShowMessage("Kollission\rScore: " + std::to_string(Snake.Count()));
    }
    MarkSnake(sqSnake);
    PaintField();
    NewDirection = {0, 0};
}

void TGameControl::MarkSnake(std::int32_t Value) {
    for (std::int32_t i = 0; i < Snake.Count(); ++i) {
        const TPoint P = Snake.GetItem(i);
        const bool MarkHead = Value == sqSnake && i == 0;
        Acker.SetGridSquare(P.X, P.Y, MarkHead ? sqHead : Value);
    }
}

void TGameControl::Wrap(TPoint& P) const {
    if (!BorderPassage()) {
        return;
    }
    if (P.X >= FieldSize) {
        P.X = 0;
    } else if (P.X < 0) {
        P.X = Last;
    }
    if (P.Y >= FieldSize) {
        P.Y = 0;
    } else if (P.Y < 0) {
        P.Y = Last;
    }
}

std::int32_t TGameControl::Random(std::int32_t n) {
    return std::uniform_int_distribution<std::int32_t>(0, n - 1)(Generator);
}

void TGameControl::PlaceFood() {
    if (Cheat && !AutopilotOn()) {
        PlaceCheatFood();
    } else {
        PlaceRandomFood();
    }
}

void TGameControl::PlaceCheatFood() {
    // Follows the snake's current direction, not a key still waiting in NewDirection.
    TPoint P = Snake.NextHead();
    Wrap(P);
    if (IsOnBoard(P) && Snake.IndexOf(P) < 0 && Acker.GetGridSquare(P.X, P.Y) != sqObstacle) {
        Acker.SetGridSquare(P.X, P.Y, sqFood);
        FoodPos = P;
        NeedFood = false;
    }
}

// Draws uniformly among the acceptable cells instead of retrying random ones, so a board
// with no free inner cell costs one pass and never stalls the event thread.
void TGameControl::PlaceRandomFood() {
    std::array<bool, FieldSize * FieldSize> OnSnake{};
    for (std::int32_t i = 0; i < Snake.Count(); ++i) {
        const TPoint P = Snake.GetItem(i);
        if (IsOnBoard(P)) {
            OnSnake[CellIndex(P)] = true;
        }
    }
    // Needs no Wrap: a wrapped cell lies on the edge, which the loops from 1 to Last - 1 leave
    // out.
    const TPoint Ahead = Snake.NextHead();
    const auto Acceptable = [&](std::int32_t x, std::int32_t y) {
        return !OnSnake[CellIndex({x, y})] && Acker.GetGridSquare(x, y) != sqObstacle &&
               !(TPoint{x, y} == Ahead);
    };
    std::int32_t Candidates = 0;
    for (std::int32_t x = 1; x < Last; ++x) {
        for (std::int32_t y = 1; y < Last; ++y) {
            Candidates += Acceptable(x, y) ? 1 : 0;
        }
    }
    // NeedFood stays true, and Random is not called with 0, whose range 0 to -1 would be invalid.
    if (Candidates == 0) {
        return;
    }
    std::int32_t Chosen = Random(Candidates);
    for (std::int32_t x = 1; x < Last; ++x) {
        for (std::int32_t y = 1; y < Last; ++y) {
            // Chosen falls only on acceptable cells: with 1 drawn, the first takes it to 0 and the
            // second gets the food.
            if (Acceptable(x, y) && Chosen-- == 0) {
                Acker.SetGridSquare(x, y, sqFood);
                FoodPos = {x, y};
                NeedFood = false;
                return;
            }
        }
    }
}

TPoint TGameControl::ChooseTarget() {
    if (AutopilotOn()) {
        return AutoSteer();
    }
    if (NewDirection == TPoint{0, 0}) {
        return Snake.NextHead();
    }
    const TPoint Head = Snake.GetHead();
    TPoint T{Head.X + NewDirection.X, Head.Y + NewDirection.Y};
    if (Snake.Count() >= 2) {
        // Wrapped first, so turning back into the neck across the edge is caught too.
        Wrap(T);
        // With the head at (5, 5) and the neck at (4, 5), key a gives (4, 5): the key is dropped
        // and the old direction kept.
        if (T == Snake.GetItem(1)) {
            return Snake.NextHead();
        }
    }
    Snake.SetDirection(NewDirection);
    return T;
}

bool TGameControl::IsLegalMove(TPoint T) const {
    if (!IsOnBoard(T)) {
        return false;
    }
    // The tail's cell counts as free because the tail leaves it in the same step; food is not
    // placed on the snake's cells, so no growth holds it there.
    const bool Free = Snake.IndexOf(T) < 0 || T == Snake.GetItem(Snake.Count() - 1);
    return Free && Acker.GetGridSquare(T.X, T.Y) != sqObstacle;
}
