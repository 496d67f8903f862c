#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>

struct TPoint {
    std::int32_t X = 0;
    std::int32_t Y = 0;

    friend constexpr bool operator==(TPoint, TPoint) = default;
};

constexpr std::int32_t Sign(std::int32_t v) {
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

// Cell codes as stored in the field and in field files.
constexpr std::int32_t sqEmpty = 0;
constexpr std::int32_t sqSnake = 1;
constexpr std::int32_t sqFood = 2;
constexpr std::int32_t sqObstacle = 3;
constexpr std::int32_t sqHead = 4;

constexpr std::int32_t FieldSize = 25;

constexpr bool IsOnBoard(TPoint P) {
    return P.X >= 0 && P.X < FieldSize && P.Y >= 0 && P.Y < FieldSize;
}

// Where a board cell stands in a FieldSize * FieldSize table, column by column.
constexpr std::size_t CellIndex(TPoint P) {
    return static_cast<std::size_t>(P.X * FieldSize + P.Y);
}

// Range errors of the model; the message is shown to the player as it stands.
inline constexpr const char* BadGridIndex = "Ungültiger Index für GridSquares-Array";

class EAccessViolation : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
