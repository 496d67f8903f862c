// Arbitrary bytes as a field file, loaded into a 25 x 25 field that holds a snake, a food item,
// obstacles and two foreign values left by an earlier load. Afterwards every cell the input
// covers took its value if it was empty or an obstacle and kept its value otherwise; every cell
// beyond the input kept its value.

#include "FieldFiles.h"
#include "Types.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

struct TMark {
    TPoint Cell;
    std::int32_t Code;
};

// Spread over the whole field, so that long and short inputs both meet marks.
constexpr std::array<TMark, 14> Layout{{
    {{0, 3}, sqObstacle},
    {{1, 1}, sqFood},
    {{2, 0}, sqObstacle},
    {{6, 9}, 7},
    {{8, 24}, -1},
    {{12, 12}, sqHead},
    {{12, 13}, sqSnake},
    {{13, 13}, sqSnake},
    {{14, 13}, sqSnake},
    {{14, 12}, sqSnake},
    {{14, 11}, sqObstacle},
    {{20, 0}, sqObstacle},
    {{24, 23}, sqSnake},
    {{24, 24}, sqObstacle},
}};

void Require(bool Holds, const char* What, std::int32_t x, std::int32_t y) {
    if (!Holds) {
        std::fprintf(stderr, "%s at cell %d,%d\n", What, x, y);
        std::abort();
    }
}

std::int32_t LittleEndian(const std::uint8_t* Bytes) {
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(Bytes[0]) | static_cast<std::uint32_t>(Bytes[1]) << 8U |
        static_cast<std::uint32_t>(Bytes[2]) << 16U | static_cast<std::uint32_t>(Bytes[3]) << 24U);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    TAcker Field;
    Field.SetxCount(FieldSize);
    Field.SetyCount(FieldSize);
    for (const auto& [Cell, Code] : Layout) {
        Field.SetGridSquare(Cell.X, Cell.Y, Code);
    }
    const TAcker Before = Field;

    std::istringstream In(std::string(reinterpret_cast<const char*>(Data), Size));
    ReadField(Field, In);

    Require(Field.xCount() == FieldSize && Field.yCount() == FieldSize, "size changed", 0, 0);
    for (std::int32_t x = 0; x < FieldSize; ++x) {
        for (std::int32_t y = 0; y < FieldSize; ++y) {
            const auto Offset = static_cast<std::size_t>(x * FieldSize + y) * 4;
            const std::int32_t Old = Before.GetGridSquare(x, y);
            const std::int32_t New = Field.GetGridSquare(x, y);
            const bool Writable = Old == sqEmpty || Old == sqObstacle;
            if (Offset + 4 <= Size && Writable) {
                Require(New == LittleEndian(Data + Offset), "value not loaded", x, y);
            } else {
                Require(New == Old, Writable ? "cell beyond the input changed" : "mark overwritten",
                        x, y);
            }
        }
    }
    return 0;
}
