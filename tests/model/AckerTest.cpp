/*
 * Checks the playing field's size limits, its index checks and how its cells are stored. The tests
 * work through the public setters and getters alone, and refusals are recognised by
 * EAccessViolation, in places by its exact German text. Several tests change the size between
 * writing and reading, because that is where a wrong storage layout would show.
 */
#include "Acker.h"

#include <gtest/gtest.h>

namespace {

TAcker Field25() {
    TAcker Field;
    Field.SetxCount(25);
    Field.SetyCount(25);
    return Field;
}

} // namespace

TEST(Acker, NewFieldIsTwentyByTwentyAndEmpty) {
    const TAcker Field;
    EXPECT_EQ(Field.xCount(), 20);
    EXPECT_EQ(Field.yCount(), 20);
    for (std::int32_t x = 0; x < 20; ++x) {
        for (std::int32_t y = 0; y < 20; ++y) {
            EXPECT_EQ(Field.GetGridSquare(x, y), sqEmpty) << x << "," << y;
        }
    }
}

TEST(Acker, SizeLimits) {
    struct Case {
        std::int32_t Value;
        bool Accepted;
    };
    // Takes both limits and their neighbours: 3 and 99 are accepted, 2 and 100 refused.
    for (const auto [Value, Accepted] :
         {Case{3, true}, Case{99, true}, Case{2, false}, Case{100, false}, Case{-1, false}}) {
        for (const bool Width : {true, false}) {
            TAcker Field;
            auto Set = [&] {
                Width ? Field.SetxCount(Value) : Field.SetyCount(Value);
            };
            const auto Get = [&] {
                return Width ? Field.xCount() : Field.yCount();
            };
            if (Accepted) {
                Set();
                EXPECT_EQ(Get(), Value);
            } else {
                try {
                    Set();
                    ADD_FAILURE() << Value << " accepted";
                } catch (const EAccessViolation& E) {
                    EXPECT_STREQ(E.what(), "Ungültige Länge für GridSquares-Array");
                }
                // A refused size must leave the old one in place, here the 20 of a new field.
                EXPECT_EQ(Get(), 20) << Value;
            }
        }
    }
}

TEST(Acker, IndexOutsideTheSizeIsRefused) {
    TAcker Field = Field25();
    EXPECT_NO_THROW(Field.SetGridSquare(24, 24, sqFood));
    EXPECT_EQ(Field.GetGridSquare(24, 24), sqFood);
    struct Cell {
        std::int32_t x, y;
    };
    // 25 is the first index past the end. 99 lies outside the current size too, although a field
    // may grow to 99.
    for (const auto [x, y] : {Cell{25, 0}, Cell{0, 25}, Cell{-1, 0}, Cell{0, -1}, Cell{99, 99}}) {
        try {
            Field.GetGridSquare(x, y);
            ADD_FAILURE() << x << "," << y << " read";
        } catch (const EAccessViolation& E) {
            EXPECT_STREQ(E.what(), "Ungültiger Index für GridSquares-Array");
        }
        EXPECT_THROW(Field.SetGridSquare(x, y, 1), EAccessViolation) << x << "," << y;
    }
}

// Column 22 is out of reach at width 20, yet its content must survive until the width is 25 again.
TEST(Acker, ShrinkingKeepsCellsThatComeBackWhenGrowing) {
    TAcker Field = Field25();
    Field.SetGridSquare(22, 5, sqObstacle);
    Field.SetxCount(20);
    EXPECT_THROW(Field.GetGridSquare(22, 5), EAccessViolation);
    Field.SetxCount(25);
    EXPECT_EQ(Field.GetGridSquare(22, 5), sqObstacle);
}

TEST(Acker, CellsAreStoredPerColumnInTheFullBlock) {
    // A narrow height must not make columns overlap: the stride is the block's, not yCount.
    TAcker Field;
    // If yCount were the stride, (1, 0) would be stored at 1 * 3 + 0 = 3. The two reads below
    // would still pass, but after growing, (0, 3) would show the 6.
    Field.SetyCount(3);
    Field.SetGridSquare(0, 2, 5);
    Field.SetGridSquare(1, 0, 6);
    EXPECT_EQ(Field.GetGridSquare(0, 2), 5);
    EXPECT_EQ(Field.GetGridSquare(1, 0), 6);
    Field.SetyCount(99);
    EXPECT_EQ(Field.GetGridSquare(0, 3), sqEmpty);
}

TEST(Acker, StoresAnyValue) {
    TAcker Field = Field25();
    // Cells aren't limited to the sq constants; the whole 32-bit range must come back unchanged.
    for (const std::int32_t Value : {7, -1, INT32_MAX, INT32_MIN}) {
        Field.SetGridSquare(3, 4, Value);
        EXPECT_EQ(Field.GetGridSquare(3, 4), Value);
    }
}
