// Arbitrary bytes as a field file, loaded into a 25 x 25 field that holds a snake, a food item,
// obstacles and two foreign values left by an earlier load. Afterwards every cell the input
// covers took its value if it was empty or an obstacle and kept its value otherwise; every cell
// beyond the input kept its value.

#include "FieldFiles.h"
#include "FuzzSupport.h"
#include "Types.h"

#include <array>
#include <cstddef>
#include <cstdint>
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

} // namespace

extern "C" UNCOUNTED int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    TAcker Field;
    Field.SetxCount(FieldSize);
    Field.SetyCount(FieldSize);
    for (const auto& [Cell, Code] : Layout) {
        Field.SetGridSquare(Cell.X, Cell.Y, Code);
    }
    const std::string Bytes(reinterpret_cast<const char*>(Data), Size);
    TAcker Expected = Field;
    ExpectLoad(Expected, Bytes);

    std::istringstream In(Bytes);
    ReadField(Field, In);

    Require(Field.xCount() == FieldSize && Field.yCount() == FieldSize, "size changed");
    for (std::int32_t x = 0; x < FieldSize; ++x) {
        for (std::int32_t y = 0; y < FieldSize; ++y) {
            Require(Field.GetGridSquare(x, y) == Expected.GetGridSquare(x, y), [&] {
                return "cell " + std::to_string(x) + "," + std::to_string(y) + " holds " +
                       std::to_string(Field.GetGridSquare(x, y)) + ", not " +
                       std::to_string(Expected.GetGridSquare(x, y));
            });
        }
    }
    return 0;
}
