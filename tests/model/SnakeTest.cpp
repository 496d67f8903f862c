/*
 * Checks the snake as a list of points with the head at index 0, together with its direction. The
 * tests build a snake with Make, change it through its methods and compare the whole list through
 * Segments. They also fix the order of calls for one move: Advance, SetHead, then DeleteLast.
 * Arithmetic at the ends of the 32-bit range has tests of its own.
 */
#include "Snake.h"

#include "PointPrinter.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace {

constexpr std::int32_t Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t Min = std::numeric_limits<std::int32_t>::min();

// The first point becomes the head, since Add appends at the tail.
TSnake Make(const std::vector<TPoint>& Segments) {
    TSnake Snake;
    for (const TPoint P : Segments) {
        Snake.Add(P);
    }
    return Snake;
}

std::vector<TPoint> Segments(const TSnake& Snake) {
    std::vector<TPoint> Result;
    for (std::int32_t i = 0; i < Snake.Count(); ++i) {
        Result.push_back(Snake.GetItem(i));
    }
    return Result;
}

// Both the type and the exact text must match. An exception of another type isn't caught here and
// fails the test by itself.
void ExpectError(auto Call, const char* Message) {
    try {
        Call();
        ADD_FAILURE() << "no error";
    } catch (const EAccessViolation& E) {
        EXPECT_STREQ(E.what(), Message);
    }
}

} // namespace

TEST(Snake, NewSnakeIsEmptyAndStill) {
    const TSnake Snake;
    EXPECT_EQ(Snake.Count(), 0);
    EXPECT_EQ(Snake.Direction(), (TPoint{0, 0}));
    EXPECT_EQ(Snake.IndexOf({0, 0}), -1);
}

TEST(Snake, ItemIndexIsChecked) {
    const TSnake Snake = Make({{5, 5}, {5, 4}, {5, 3}});
    EXPECT_EQ(Snake.GetItem(2), (TPoint{5, 3}));
    // With three segments, 3 is the first index past the end.
    for (const std::int32_t i : {3, -1}) {
        ExpectError([&] { Snake.GetItem(i); }, "Ungültiges Array-Element.");
        ExpectError([&] { Snake.SegmentDirection(i, true); }, "Ungültiges Array-Element.");
    }
    ExpectError([] { TSnake().GetHead(); }, "Ungültiges Array-Element.");
}

TEST(Snake, CountFollowsEveryResize) {
    TSnake Snake;
    // Deleting from an empty snake does nothing; the count must not drop to -1.
    Snake.DeleteLast();
    EXPECT_EQ(Snake.Count(), 0);
    Snake.SetCount(3);
    EXPECT_EQ(Segments(Snake), (std::vector<TPoint>{{0, 0}, {0, 0}, {0, 0}}));
    Snake.SetHead({4, 4});
    // Shrinking cuts from the tail, so the head (4, 4) stays.
    Snake.SetCount(1);
    EXPECT_EQ(Segments(Snake), (std::vector<TPoint>{{4, 4}}));
    // A negative count is taken as 0 and not refused.
    Snake.SetCount(-5);
    EXPECT_EQ(Snake.Count(), 0);
    Snake.Add({1, 1});
    Snake.Clear();
    EXPECT_EQ(Snake.Count(), 0);
}

TEST(Snake, DirectionIsNormalisedOntoOneAxis) {
    struct Case {
        TPoint Asked, Stored;
    };
    TSnake Snake;
    // Only the sign is kept: (-7, 0) is stored as (-1, 0). (0, 0) is allowed and means standing
    // still.
    for (const auto [Asked, Stored] : {Case{{0, 5}, {0, 1}}, Case{{-7, 0}, {-1, 0}},
                                       Case{{0, -1}, {0, -1}}, Case{{0, 0}, {0, 0}}}) {
        Snake.SetDirection(Asked);
        EXPECT_EQ(Snake.Direction(), Stored);
    }
    Snake.SetDirection({1, 0});
    ExpectError(
        [&] {
            Snake.SetDirection({3, -2});
        },
        "Mindestens eine Koordinate muss gleich Null sein.");
    // The refused (3, -2) must leave the earlier direction untouched.
    EXPECT_EQ(Snake.Direction(), (TPoint{1, 0}));
}

TEST(Snake, AdvanceThenNewHeadThenDropTail) {
    TSnake Snake = Make({{5, 5}, {5, 4}, {5, 3}});
    Snake.SetDirection({0, 1});
    EXPECT_EQ(Snake.NextHead(), (TPoint{5, 6}));
    // Advance doubles the head, so the list grows from three to four and the other segments move
    // back one place.
    Snake.Advance();
    EXPECT_EQ(Segments(Snake), (std::vector<TPoint>{{5, 5}, {5, 5}, {5, 4}, {5, 3}}));
    // NextHead still starts from (5, 5), because the doubled head hasn't moved yet, and gives (5,
    // 6). Leaving out DeleteLast afterwards would keep (5, 3) and so make the snake one segment
    // longer.
    Snake.SetHead(Snake.NextHead());
    Snake.DeleteLast();
    EXPECT_EQ(Segments(Snake), (std::vector<TPoint>{{5, 6}, {5, 5}, {5, 4}}));
}

TEST(Snake, NextHeadDoesNotWrap) {
    TSnake Snake = Make({{24, 0}});
    Snake.SetDirection({1, 0});
    // The snake applies no field size: 24 + 1 is 25, and 0 - 1 is -1 below. Dealing with the edge
    // is left to the caller.
    EXPECT_EQ(Snake.NextHead(), (TPoint{25, 0}));
    Snake.SetDirection({0, -1});
    EXPECT_EQ(Snake.NextHead(), (TPoint{24, -1}));
}

// Any TPoint is a valid segment; at the limits of its range the arithmetic wraps round as
// 32-bit two's complement does.
TEST(Snake, NextHeadWrapsAtTheLimitsOfTheRange) {
    struct Case {
        TPoint Head, Direction, Expected;
    };
    // Max + 1 must give Min. Signed overflow is undefined in C++, so the sum can't simply be
    // formed in int32_t.
    for (const auto& [Head, Direction, Expected] :
         {Case{{Max, 7}, {1, 0}, {Min, 7}}, Case{{Min, 7}, {-1, 0}, {Max, 7}},
          Case{{7, Max}, {0, 1}, {7, Min}}, Case{{7, Min}, {0, -1}, {7, Max}},
          Case{{Max, Min}, {-1, 0}, {Max - 1, Min}}, Case{{Max, Min}, {0, 1}, {Max, Min + 1}},
          Case{{Min, Max}, {0, 0}, {Min, Max}}}) {
        TSnake Snake = Make({Head});
        Snake.SetDirection(Direction);
        EXPECT_EQ(Snake.NextHead(), Expected) << Head.X << "," << Head.Y;
    }
}

TEST(Snake, IndexOfFindsTheFirstEqualSegment) {
    const TSnake Snake = Make({{1, 1}, {2, 2}, {3, 3}, {2, 2}});
    EXPECT_EQ(Snake.IndexOf({2, 2}), 1);
    EXPECT_EQ(Snake.IndexOf({3, 3}), 2);
    EXPECT_EQ(Snake.IndexOf({2, 1}), -1);
}

TEST(Snake, SegmentDirection) {
    struct Case {
        TPoint Ahead, Here;
        bool WrapAware;
        TPoint Expected;
    };
    // Expected is Ahead minus Here on each axis. Without WrapAware the plain difference comes
    // back: 0 - 24 = -24. With it, a jump longer than one step is read as crossing the edge and
    // becomes one step the opposite way, so -24 gives 1. The difference wraps first: Min - Max is
    // 1, which is already a single step.
    for (const auto& [Ahead, Here, WrapAware, Expected] :
         {Case{{0, 4}, {24, 4}, true, {1, 0}}, Case{{0, 4}, {24, 4}, false, {-24, 0}},
          Case{{24, 4}, {0, 4}, true, {-1, 0}}, Case{{7, 0}, {7, 24}, true, {0, 1}},
          Case{{7, 23}, {7, 24}, true, {0, -1}}, Case{{6, 24}, {7, 24}, false, {-1, 0}},
          // At the limits of the range the difference wraps round as 32-bit two's complement.
          Case{{Min, 3}, {Max, 3}, false, {1, 0}}, Case{{Max, 3}, {Min, 3}, true, {-1, 0}},
          Case{{3, Min}, {3, Max}, true, {0, 1}}, Case{{0, 0}, {Min, 0}, false, {Min, 0}},
          Case{{0, 0}, {Min, 0}, true, {1, 0}}, Case{{0, Max}, {0, -1}, false, {0, Min}},
          Case{{Max, 0}, {0, 0}, false, {Max, 0}}, Case{{Max, 0}, {0, 0}, true, {-1, 0}},
          Case{{Min, Min}, {Max, Max}, true, {1, 1}}}) {
        TSnake Snake = Make({Ahead, Here});
        Snake.SetDirection({0, -1});
        EXPECT_EQ(Snake.SegmentDirection(1, WrapAware), Expected)
            << Ahead.X << "," << Ahead.Y << " <- " << Here.X << "," << Here.Y;
        // The head has no segment ahead of it, so index 0 gives the snake's own direction,
        // whatever WrapAware says. (0, -1) was set for this check.
        EXPECT_EQ(Snake.SegmentDirection(0, WrapAware), (TPoint{0, -1}));
    }
}
