#pragma once

#include "Types.h"

#include <array>
#include <cstddef>
#include <cstdint>

// The playing field: a grid of cell codes with checked access.
class TAcker {
public:
    static constexpr std::int32_t Capacity = 100;

    TAcker();

    std::int32_t xCount() const { return FxCount; }
    std::int32_t yCount() const { return FyCount; }
    void SetxCount(std::int32_t Value);
    void SetyCount(std::int32_t Value);

    std::int32_t GetGridSquare(std::int32_t x, std::int32_t y) const;
    void SetGridSquare(std::int32_t x, std::int32_t y, std::int32_t Value);

private:
    std::size_t CheckedIndex(std::int32_t x, std::int32_t y) const;

    std::int32_t FxCount = 0;
    std::int32_t FyCount = 0;
    // Always the full block, so shrinking and growing the size keeps the cells.
    std::array<std::int32_t, Capacity * Capacity> GridSquares{};
};
