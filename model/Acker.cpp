/*
 * Keeps the field's cells in one fixed block and checks sizes and indices before anything is
 * touched, so a refused call throws and changes nothing.
 */
#include "Acker.h"

namespace {

// Accepts 3 to 99; Capacity itself is refused.
std::int32_t CheckedLength(std::int32_t Value) {
    if (Value < 3 || Value >= TAcker::Capacity) {
        throw EAccessViolation("Ungültige Länge für GridSquares-Array");
    }
    return Value;
}

} // namespace

TAcker::TAcker() {
    SetxCount(20);
    SetyCount(20);
}

void TAcker::SetxCount(std::int32_t Value) {
    FxCount = CheckedLength(Value);
}

void TAcker::SetyCount(std::int32_t Value) {
    FyCount = CheckedLength(Value);
}

std::int32_t TAcker::GetGridSquare(std::int32_t x, std::int32_t y) const {
    return GridSquares[CheckedIndex(x, y)];
}

void TAcker::SetGridSquare(std::int32_t x, std::int32_t y, std::int32_t Value) {
    GridSquares[CheckedIndex(x, y)] = Value;
}

std::size_t TAcker::CheckedIndex(std::int32_t x, std::int32_t y) const {
    if (x < 0 || x >= FxCount || y < 0 || y >= FyCount) {
        throw EAccessViolation(BadGridIndex);
    }
    // Column by column, with a stride of Capacity whatever the current size: (2, 3) is cell 203.
    return static_cast<std::size_t>(x * Capacity + y);
}
