#include "Autopilot.h"

#include "GameControl.h"

#include <cstdlib>

namespace {

constexpr std::array<TPoint, 4> DirectionTable{{{-1, 0}, {0, -1}, {0, 1}, {1, 0}}};

// The step along one axis toward the food; with border passage, across the edge when that
// way is shorter (the board's edge is odd, so the two ways never tie).
std::int32_t AxisStep(std::int32_t Head, std::int32_t Food, bool Passage) {
    const std::int32_t Direct = Food - Head;
    if (!Passage || Direct == 0) {
        return Sign(Direct);
    }
    const std::int32_t Across = FieldSize - std::abs(Direct);
    return std::abs(Direct) > Across ? Sign(-Direct) : Sign(Direct);
}

} // namespace

TPoint TGameControl::AutoSteer() {
    if (!NeedFood) {
        const TPoint Head = Snake.GetHead();
        const std::int32_t sx = AxisStep(Head.X, FoodPos.X, BorderPassage());
        const std::int32_t sy = AxisStep(Head.Y, FoodPos.Y, BorderPassage());
        if (sx != 0) {
            Snake.SetDirection({sx, 0});
        } else if (sy != 0) {
            Snake.SetDirection({0, sy});
        }
    }

    TPoint T = Snake.NextHead();
    Wrap(T);
    const TPoint First = T;

    TDirectionPool Pool;
    for (std::int32_t Tries = 0; Tries < 4 && IsBlocked(T); ++Tries) {
        Snake.SetDirection(RandomDirection(Pool));
        T = Snake.NextHead();
        // Wrapped like every other candidate, so crossing the edge is not taken for blocked.
        Wrap(T);
    }

    const std::int32_t i = Snake.IndexOf(First);
    if (i > 1) {
        const TPoint D = Snake.SegmentDirection(i, false);
        if (Snake.Direction() == D) {
            Snake.SetDirection({-D.X, -D.Y});
            TPoint P = Snake.NextHead();
            Wrap(P);
            if (!IsBlocked(P)) {
                T = P;
            }
        }
    }
    return T;
}

bool TGameControl::IsBlocked(TPoint P) const {
    return !IsOnBoard(P) || Snake.IndexOf(P) >= 0 || Acker.GetGridSquare(P.X, P.Y) == sqObstacle;
}

TPoint TGameControl::RandomDirection(TDirectionPool& Pool) {
    if (Pool.Count == 0) {
        Pool.Items = DirectionTable;
        Pool.Count = static_cast<std::int32_t>(DirectionTable.size());
    }
    const auto i = static_cast<std::size_t>(Random(Pool.Count));
    const TPoint Result = Pool.Items[i];
    Pool.Items[i] = Pool.Items[static_cast<std::size_t>(--Pool.Count)];
    return Result;
}
